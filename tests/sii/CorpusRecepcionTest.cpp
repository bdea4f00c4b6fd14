// What a mailbox brings: the hostile corpus (tests/fixtures/recepcion, made by make-corpus.py)
// gives a clear Spanish message or converts with its checks failed, reads nothing from disk or
// network, and never crashes; and the SII's largest envelope, 2,000 signed DTEs, is read,
// checked and converted.
#include "bindings/EnvioDTE_v10.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "model/CalculaDetalle.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/FactoryDocumento.h"
#include "platform/xml/XMLErrors.h"
#include "sii/ConversionDTE.h"
#include "sii/EnvioPrueba.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Builds the path of a corpus file under the fixtures' recepcion folder; both the hostile files
// and the make-corpus.py script are found this way.
QString Corpus(const QString& nombre) {
  return fixturesDir() + QStringLiteral("/recepcion/") + nombre;
}

// The outcome of one conversion. Either Ilegible is set with the exception's message, or Recibido
// holds what a conversion that returned produced.
struct TResultado {
  bool Ilegible = false;
  QString Mensaje;
  TEnvioRecibido Recibido;
};

// Gives the bytes to ConvertirEnvioRecibido through a read-only in-memory buffer, so the reader
// gets a stream and never a path. The date is fixed and the progress reporter ignores progress.
// Only EVorelinEnvioIlegible is caught; any other exception escapes and fails the test.
TResultado Recibir(const QByteArray& datos) {
  TResultado r;
  QBuffer stream;
  stream.setData(datos);
  stream.open(QIODevice::ReadOnly);
  TReporteProgresoNulo nulo;
  try {
    r.Recibido = ConvertirEnvioRecibido(stream, nullptr, QDate(2024, 3, 5), nulo);
  } catch (const EVorelinEnvioIlegible& e) {
    r.Ilegible = true;
    r.Mensaje = e.message();
  }
  return r;
}

class CorpusRecepcionTest : public ::testing::Test {
 protected:
  // Registers the document classes before each test and forgets them after it, so no registration
  // carries over from one test to the next.
  void SetUp() override { RegistrarClasesDocumento(); }
  void TearDown() override { OlvidarClasesDocumento(); }
};

}  // namespace

TEST_F(CorpusRecepcionTest, EachHostileFileGivesAClearMessageOrConvertsWithItsChecksFailed) {
  struct TCase {
    const char* Archivo;
    const char* Mensaje;  // nullptr: converts
  };
  // Each case pairs a corpus file with a fragment its refusal message must contain. The last three
  // have no fragment: they must convert into one document whose integrity check fails.
  const TCase cases[] = {
      {"externa-entidad.xml", "DOCTYPE"},
      {"mil-millones-risas.xml", "DOCTYPE"},
      {"doctype.xml", "DOCTYPE"},
      {"anidado-10000.xml", "más de 256 niveles"},
      {"truncado.xml", "no es un documento XML legible"},
      {"latin1-declarado-utf8.xml", "no es un documento XML legible"},
      {"byte-nul.xml", "no es un documento XML legible"},
      {"vacio.xml", "no es un documento XML legible"},
      {"otra-raiz.xml", "no es un envío de DTE"},
      {"otro-namespace.xml", "no es un envío de DTE"},
      {"utf8-declarado-latin1.xml", nullptr},
      {"total-alterado.xml", nullptr},
      {"id-con-comillas.xml", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Archivo);
    const QByteArray datos = readFile(Corpus(QString::fromLatin1(c.Archivo)));
    const TResultado r = Recibir(datos);
    // A refused file must throw with the fragment and with the opening that all refusal messages
    // share. A converted file must yield exactly one document and a failed integrity check.
    if (c.Mensaje) {
      EXPECT_TRUE(r.Ilegible);
      EXPECT_TRUE(r.Mensaje.contains(QString::fromUtf8(c.Mensaje))) << r.Mensaje.toStdString();
      EXPECT_TRUE(r.Mensaje.startsWith(QStringLiteral("El archivo recibido no es"))) << r.Mensaje.toStdString();
    } else {
      ASSERT_FALSE(r.Ilegible) << r.Mensaje.toStdString();
      ASSERT_EQ(r.Recibido.Documentos.size(), 1u);
      EXPECT_FALSE(r.Recibido.Verificacion.Integro());
    }
    // The DTE holder reads the same bytes through the file helpers: refused files leave it
    // empty, never half-loaded.
    TDocumentoElectronicoXML holder(tdFacturaElectronica, 60);
    QBuffer stream;
    stream.setData(datos);
    stream.open(QIODevice::ReadOnly);
    holder.CopyFromStream(stream, false);
    // The holder has a parsed DTE exactly when the converter accepted the file: null for each
    // refused case, non-null for each converted case.
    EXPECT_EQ(holder.DTE() != nullptr, c.Mensaje == nullptr) << "holder";
  }
  // What each accepted file says is what its bytes say: the declared encoding is obeyed, the
  // altered total is taken (and its check fails), quotes in an ID reach no expression.
  EXPECT_EQ(Recibir(readFile(Corpus("utf8-declarado-latin1.xml"))).Recibido.Documentos[0]->Emisor()->RazonSocial(),
            QString::fromUtf8("RUT DE PRUEBA Ã\u0091uÃ±oa"));
  // The altered total comes back as the file states it, 119001, and is not recomputed from the
  // lines.
  EXPECT_EQ(Recibir(readFile(Corpus("total-alterado.xml"))).Recibido.Documentos[0]->Total(), 119001);
  // For the quoted ID, the DTE's signature check fails with a reason that mentions the identifier;
  // on failure, Resumen's text is printed.
  const TResultado comillas = Recibir(readFile(Corpus("id-con-comillas.xml")));
  EXPECT_TRUE(comillas.Recibido.Verificacion.DTEs[0].Firma.Integridad.Motivo.contains(QStringLiteral("identificador")))
      << comillas.Recibido.Verificacion.DTEs[0].Resumen().toStdString();
}

TEST_F(CorpusRecepcionTest, EntitiesNamedByAFileAreNeverRead) {
  // The external entity names "secreto.txt" beside the file; loading by name gives the parser
  // a base to resolve it from, and still nothing is read.
  QTemporaryDir dir;
  const QString copia = dir.filePath(QStringLiteral("envio.xml"));
  QFile::copy(Corpus(QStringLiteral("externa-entidad.xml")), copia);
  writeFile(dir.filePath(QStringLiteral("secreto.txt")), "NO-DEBE-LEERSE");
  // Two loaders are tried. The binding loader must throw EDOMParseError naming DOCTYPE, and
  // LoadXMLFromFile must leave the document null. Neither error text may contain the secret file's
  // content.
  try {
    EnvioDTE_v10::LoadEnvioDTE(copia);
    ADD_FAILURE() << "loaded";
  } catch (const EDOMParseError& e) {
    EXPECT_TRUE(e.reason().contains(QStringLiteral("DOCTYPE")));
    EXPECT_FALSE(e.message().contains(QStringLiteral("NO-DEBE-LEERSE")));
  }
  TXmlDocPtr doc;
  QString error;
  LoadXMLFromFile(doc, copia, false, &error);
  EXPECT_FALSE(doc);
  EXPECT_FALSE(error.contains(QStringLiteral("NO-DEBE-LEERSE")));
}

// The large files are generated at run time by make-corpus.py --grandes into a temporary folder,
// not kept with the fixtures. The test stops if the script exits non-zero.
TEST_F(CorpusRecepcionTest, LargeFilesAreRefusedByTheirLimits) {
  QTemporaryDir dir;
  const auto script = runCommand(QStringLiteral("/usr/bin/python3"),
                                 {Corpus(QStringLiteral("make-corpus.py")), QStringLiteral("--grandes"), dir.path()});
  ASSERT_EQ(script.exitCode, 0) << script.err.toStdString();
  struct TCase {
    const char* Archivo;
    const char* Mensaje;
  };
  // Two limits: the 50 MB file must hit the 10 MB message and the 65 MB file the 64 MB message.
  // Each must throw instead of converting. An empty QDate is passed because no document is
  // expected.
  for (const TCase& c : {TCase{"grande-50mb.xml", "de más de 10 MB"}, TCase{"enorme-65mb.xml", "64 MB"}}) {
    SCOPED_TRACE(c.Archivo);
    QFile file(dir.filePath(QString::fromLatin1(c.Archivo)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TReporteProgresoNulo nulo;
    try {
      ConvertirEnvioRecibido(file, nullptr, QDate(), nulo);
      ADD_FAILURE() << "converted";
    } catch (const EVorelinEnvioIlegible& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.Mensaje))) << e.message().toStdString();
    }
  }
}

// Builds one invoice with ten lines and signs it 2000 times, as folios 1 to 2000, with a
// self-signed 1024-bit signer. All the signed DTEs then go into a single envelope.
TEST_F(CorpusRecepcionTest, AnEnvelopeOfTwoThousandSignedDTEsIsReadCheckedAndConverted) {
  TGeneradorEnvio generador(FirmanteAutofirmado(QStringLiteral("11111111-1"), 1024), TRsaKey::Generate(1024));
  auto doc = CrearDocumento(tdFacturaElectronica);
  auto emisor = std::make_unique<TEmpresa>(76543210, QStringLiteral("Emisor"), QStringLiteral("Emisor"),
                                           QStringLiteral("Giro"), QString(), QString(), QString());
  emisor->AddDireccion(QStringLiteral("Calle 1"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                       QStringLiteral("Chile"));
  doc->SetEmisor(std::move(emisor));
  auto cliente = std::make_unique<TEmpresa>(60803000, QStringLiteral("Receptor"), QStringLiteral("Receptor"),
                                            QStringLiteral("Giro"), QString(), QString(), QString());
  cliente->AddDireccion(QStringLiteral("Calle 2"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                        QStringLiteral("Chile"));
  doc->SetCliente(std::move(cliente));
  doc->SetFecha(QDate(2024, 2, 1));
  for (int i = 0; i < 10; ++i) {
    auto d = std::make_unique<TDetalle>(i, 0, QStringLiteral("P-%1").arg(i), QStringLiteral("Producto de prueba %1").arg(i),
                                        Currency::fromInt(i + 1), Currency::fromInt(1250), Currency(), 0.0, 0, QString());
    TCalculaDetalle::Refrescar(*d);
    doc->Add(std::move(d));
  }
  doc->RefrescarRecalculandoImpuestos();
  QList<TDTEFirmado> dtes;
  for (int folio = 1; folio <= 2000; ++folio) {
    doc->SetNumeroDeFolio(folio);
    dtes.append(generador.DTE(*doc));
  }
  const QByteArray envio = generador.Envio(dtes);
  // If the envelope stayed at or under 10 * 1024 * 1024 bytes, the test would say nothing about
  // inputs that large, so it stops here.
  ASSERT_GT(envio.size(), 10 * 1024 * 1024) << "larger than the parser's default lookup window";

  // Every reader of the system takes it.
  QTemporaryDir dir;
  const QString archivo = dir.filePath(QStringLiteral("envio-2000.xml"));
  writeFile(archivo, envio);
  // The same file is read three ways: through the typed binding (which must hold 2000 DTE
  // elements), through the DOM loader, and through VerificarEnvio on that DOM.
  const auto binding = EnvioDTE_v10::LoadEnvioDTE(archivo);
  ASSERT_EQ(binding->SetDTE()->DTE()->Count(), 2000);
  TXmlDocPtr dom;
  LoadXMLFromFile(dom, archivo);
  ASSERT_TRUE(dom);

  const TVerificacionEnvio v = VerificarEnvio(dom.get(), TOpcionesVerificacion{});
  EXPECT_TRUE(v.Integro()) << v.FirmaEnvio.Integridad.Texto().toStdString();
  ASSERT_EQ(v.DTEs.size(), 2000u);
  // The last DTE serves as a sample: index 1999 carries folio 2000 because folios start at 1.
  EXPECT_TRUE(v.DTEs[1999].Integro()) << v.DTEs[1999].Resumen().toStdString();
  EXPECT_EQ(v.DTEs[1999].Folio, 2000);

  TReporteProgresoNulo nulo;
  // Conversion from the binding must return every document; the last must match the template's
  // total and have its ten lines.
  const TDocListOwned docs = CrearDocumentosDesdeEnvio(binding, nullptr, nullptr, QDate(), nulo);
  ASSERT_EQ(docs.size(), 2000u);
  EXPECT_EQ(docs[1999]->NumeroDeFolio(), 2000);
  EXPECT_EQ(docs[1999]->Total(), doc->Total());
  EXPECT_EQ(docs[1999]->Items().size(), 10u);
}
