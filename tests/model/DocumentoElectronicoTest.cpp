/*
 * Tests the electronic part that a document can hold. The base part has no XML and refuses
 * streams. A document keeps its own copy of a part through AssignDTE, and SetEstadoSII reaches
 * that copy. The sending file name is built from issuer, receiver, kind, folio and time, and
 * GuardarCopiaEnvio keeps a copy of a sending file. The XML part comes from a fixture read through
 * CopyFromStream.
 */
#include "model/DocumentoElectronicoXML.h"

#include "DocumentosPrueba.h"
#include "ModelTestUtil.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace vorelin;
using vorelin::test::Q;

namespace {

// A company with only its RUT set; every text field is empty.
std::unique_ptr<TEmpresa> Empresa(int32_t rut) {
  return std::make_unique<TEmpresa>(rut, QString(), QString(), QString(), QString(), QString(), QString());
}

// A part of the XML holder loaded from a fixture file.
std::unique_ptr<TDocumentoElectronicoXML> Holder(TTipoDocumento tipo, int64_t folio, const QByteArray& xml) {
  auto h = std::make_unique<TDocumentoElectronicoXML>(tipo, folio);
  QBuffer b;
  b.setData(xml);
  b.open(QIODevice::ReadOnly);
  // The buffer is opened read-only before CopyFromStream reads it.
  h->CopyFromStream(b, false);
  return h;
}

}  // namespace

// The base part answers with defaults. Clone gives nullptr for it and for null, stream access
// throws, and its stamp is empty.
TEST(DocumentoElectronicoTest, PlainPart) {
  TDocumentoElectronico p(tdFacturaElectronica, 5);
  EXPECT_EQ(p.EstadoSII(), idNoConsultado);
  EXPECT_EQ(TDocumentoElectronico::Clone(&p), nullptr);
  EXPECT_EQ(TDocumentoElectronico::Clone(nullptr), nullptr);
  EXPECT_RAISES_MSG(p.getStream(), Exception, u"Documento Electrónico no soportado");
  QBuffer b;
  EXPECT_RAISES_MSG(p.CopyFromStream(b, false), Exception, u"Documento Electrónico no soportado");
  EXPECT_EQ(p.GetTimbreSII(), QByteArray());
  // An unknown status text leaves the status as it was, while ' FAN', with a leading blank, is
  // still read as annulled.
  p.SetEstadoSII(QStringLiteral("XYZ"));
  EXPECT_EQ(p.EstadoSII(), idNoConsultado);
  p.SetEstadoSII(QStringLiteral(" FAN"));
  EXPECT_EQ(p.EstadoSII(), idDocumentoAnulado);
  // The cession track id keeps a value above 32 bits whole.
  p.SetDatosCesion(5000000000LL, 7654321);
  EXPECT_EQ(p.TrackIDCesionElectronica(), 5000000000LL);
  EXPECT_EQ(p.RUTCesionario(), 7654321);
}

TEST(DocumentoElectronicoTest, ElectronicKindContract) {
  const QByteArray envio = test::readFile(test::fixturesDir() + QStringLiteral("/model/envio-tres-dte.xml"));
  test::TFacturaElectronicaPrueba d;
  EXPECT_EQ(d.RefDTE(), nullptr);
  EXPECT_EQ(d.CloneDTE(), nullptr);
  EXPECT_RAISES_MSG(d.TimbreSII_Impresion(), Exception, u"Documento Electrónico no cargado");
  d.SetEstadoSII(idDocumentoRecibidoOK);  // nothing without a part

  const auto parte = Holder(tdFacturaElectronica, 11, envio);
  parte->SetEstadoSII(idDocumentoRecibidoOK);
  parte->SetIdentificadorEnvio(4000000000LL);
  parte->SetID(8);
  // AssignDTE stores a copy rather than the pointer given, so RefDTE differs from parte but
  // carries its send id, status and ID.
  d.AssignDTE(parte.get());
  ASSERT_NE(d.RefDTE(), nullptr);
  EXPECT_NE(d.RefDTE(), parte.get());
  EXPECT_EQ(d.RefDTE()->IdentificadorEnvio(), 4000000000LL);
  EXPECT_EQ(d.RefDTE()->EstadoSII(), idDocumentoRecibidoOK);
  EXPECT_EQ(d.RefDTE()->ID(), 8);
  // A status set on the document reaches the part it holds.
  d.SetEstadoSII(idDocumentoAnulado);
  EXPECT_EQ(d.RefDTE()->EstadoSII(), idDocumentoAnulado);
  // The print stamp is the held part's Timbre.
  EXPECT_EQ(d.TimbreSII_Impresion(), parte->Timbre());

  // A copy of a stored document keeps a copy of the part; a new one does not.
  test::TFacturaElectronicaPrueba guardada;
  // CopyFrom with false gives the target a new copy of the part; with true the target gets none.
  guardada.CopyFrom(d, false);
  ASSERT_NE(guardada.RefDTE(), nullptr);
  EXPECT_NE(guardada.RefDTE(), d.RefDTE());
  test::TFacturaElectronicaPrueba nueva;
  nueva.CopyFrom(d, true);
  EXPECT_EQ(nueva.RefDTE(), nullptr);
  // A paper kind prints the stamp of a copy of the part: none here.
  test::TFacturaPrueba papel;
  EXPECT_EQ(papel.TimbreSII_Impresion(), QByteArray());

  // Assigning null drops the held part.
  d.AssignDTE(static_cast<const TDocumentoElectronico*>(nullptr));
  EXPECT_EQ(d.RefDTE(), nullptr);
}

TEST(DocumentoElectronicoTest, GenerarNombreEnvio) {
  test::TFacturaElectronicaPrueba d;
  d.SetEmisor(Empresa(60803000));
  d.SetCliente(Empresa(6666666));
  d.SetNumeroDeFolio(125);
  const QDateTime momento(QDate(2024, 3, 5), QTime(14, 3, 9, 25));
  // Trace: E, then issuer 60803000 and receiver 06666666 in eight digits each, the kind code 33,
  // the folio 0000000125 in ten digits, and the time as yyyyMMddhhmmsszzz, 20240305140309025.
  EXPECT_EQ(GenerarNombreEnvio(d, momento), QStringLiteral("E6080300006666666330000000125"
                                                           "20240305140309025"));
  d.SetNumeroDeFolio(0);
  // The folio fills characters 19 to 28, after E (1), the two RUTs (16) and the kind code (2);
  // folio 0 gives ten zeros.
  EXPECT_EQ(GenerarNombreEnvio(d, momento).mid(19, 10), QStringLiteral("0000000000"));
  test::TFacturaExportacionElectronicaPrueba e;
  e.SetEmisor(Empresa(60803000));
  e.SetCliente(Empresa(55555555));
  e.SetNumeroDeFolio(7);
  // Without a given time only the shape is checked: two eight-digit RUTs, kind 110, a ten-digit
  // folio and 17 time digits.
  const QRegularExpression patron(QStringLiteral("^E\\d{8}\\d{8}110\\d{10}\\d{17}$"));
  EXPECT_TRUE(patron.match(GenerarNombreEnvio(e)).hasMatch()) << GenerarNombreEnvio(e).toStdString();
  test::TFacturaElectronicaPrueba sinReceptor;
  sinReceptor.SetEmisor(Empresa(60803000));
  // Without a receiver the name cannot be built, and EVorelinDocumentoInvalido is thrown.
  EXPECT_THROW(GenerarNombreEnvio(sinReceptor), EVorelinDocumentoInvalido);
}

TEST(DocumentoElectronicoTest, GuardarCopiaEnvio) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const QByteArray anterior = qgetenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME points at the temporary folder so the copy lands there; the old value is put
  // back at the end.
  qputenv("XDG_CONFIG_HOME", base.path().toLocal8Bit());
  test::TFacturaElectronicaPrueba d;
  d.SetEmisor(Empresa(60803000));
  d.SetNumeroDeFolio(125);
  const QString origen = base.filePath(QStringLiteral("envio.xml"));
  test::writeFile(origen, "<EnvioDTE/>");
  GuardarCopiaEnvio(d, origen);
  // The copy's name carries the issuer RUT with its check digit, the kind code and the folio.
  const QString copia = base.path() + QString::fromUtf8("/Tarquelle/Envíos/envio-60803000-K-33-125.xml");
  EXPECT_EQ(test::readFile(copia), QByteArray("<EnvioDTE/>"));
  test::writeFile(origen, "<EnvioDTE>2</EnvioDTE>");
  GuardarCopiaEnvio(d, origen);  // replaces the copy
  EXPECT_EQ(test::readFile(copia), QByteArray("<EnvioDTE>2</EnvioDTE>"));
  GuardarCopiaEnvio(d, base.filePath(QStringLiteral("no-existe.xml")));  // not reported
  // The missing source leaves the earlier copy untouched.
  EXPECT_EQ(test::readFile(copia), QByteArray("<EnvioDTE>2</EnvioDTE>"));
  qputenv("XDG_CONFIG_HOME", anterior);
}
