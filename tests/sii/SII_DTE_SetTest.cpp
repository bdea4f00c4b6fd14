// The envelope builder: the cover, the DTEs copied byte for byte, the signature over SetDTE in
// place, each DTE's own signature standalone, in place and cut out as the receiving side cuts it,
// the forms of DTE roots it meets in stored XML, the SII's limit of 2,000 DTEs, and the set of
// DTE builders. Checked with xmllint (the SII's schema) and xmlsec1 (trusting only the test CA).

#include "core/Utils.h"
#include "model/NotaCredito.h"
#include "sii/CustomXMLSigner.h"
#include "sii/DTEPrueba.h"
#include "sii/EnvioDTEReader.h"
#include "sii/SII_DTE.h"
#include "sii/SII_DTE_Set.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"
#include "sii/TextoPrueba.h"
#include "sii/VerificacionEnvio.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// The DTE's bytes as its standalone file holds them, without the declaration.
QByteArray SinDeclaracion(const QByteArray& Xml) {
  QByteArray x = Xml.mid(Xml.indexOf("?>") + 2).trimmed();
  return x;
}

// Builders of the documents of one envelope, kept alive with their stamps and documents.
struct TLoteDTE {
  std::vector<std::unique_ptr<TDocumento>> Documentos;
  std::vector<std::unique_ptr<TSII_Timbre>> Timbres;
  std::vector<std::unique_ptr<TSII_DTE>> Builders;

  TSII_DTE& Agregar(std::unique_ptr<TDocumento> Doc, const TDocumento* Referida = nullptr) {
    TClavesDTE& claves = TClavesDTE::PorEjecucion();
    Timbres.push_back(std::make_unique<TSII_Timbre>(&claves.Folios(Doc->TipoDTE())));
    Builders.push_back(std::make_unique<TSII_DTE>(&DatosSIIPrueba(), Doc.get(), Referida, Timbres.back().get(),
                                                  kAhoraDTE, kTimbreDTE, false));
    Documentos.push_back(std::move(Doc));
    return *Builders.back();
  }
};

QString ArchivoTemporal(const QString& Nombre, const QByteArray& Datos) {
  const QString ruta = QDir(TClavesDTE::PorEjecucion().Carpeta()).filePath(Nombre);
  writeFile(ruta, Datos);
  return ruta;
}

// xmlsec1 on a standalone DTE document (its branch's ID registered in the SII namespace).
QString VerificarDTESuelto(const QByteArray& Dte, const QString& ArchivoCA) {
  return VerificarFirmaEnLugar(Dte, ArchivoCA, QStringLiteral("/*/*[local-name()='Signature']"),
                               {QStringLiteral("http://www.sii.cl/SiiDte:Documento"),
                                QStringLiteral("http://www.sii.cl/SiiDte:Liquidacion"),
                                QStringLiteral("http://www.sii.cl/SiiDte:Exportaciones")});
}

}  // namespace

// Invoices 33, a credit note 61 and another 33: the cover, the schema, the set's signature, and
// each DTE as it was signed, verifying wherever a receiver looks at it.
TEST(SII_DTE_SetTest, EnvelopeOfThreeDTEsValidatesAndEverySignatureVerifies) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  TLoteDTE lote;
  auto referida = Factura33();
  lote.Agregar(Factura33());
  lote.Agregar(NotaCredito61(*referida), referida.get());
  auto otra = Factura33();
  otra->SetNumeroDeFolio(13);
  lote.Agregar(std::move(otra));

  TSII_DTE_Set sobre(&DatosSIIPrueba(), kTimbreDTE);
  for (auto& b : lote.Builders) sobre.Add(b.get());
  auto firmante = claves.NuevoFirmante();
  const QByteArray envio = sobre.BuildXML(Q("SetPrueba"), *firmante, kFechaDTE, false);

  // The cover: the issuer, the SII as receiver, the resolution, the subtotals in the order of
  // each type's first document.
  EXPECT_EQ(Interior(envio, "RutEmisor"), "60803000-K");
  EXPECT_EQ(Interior(envio, "RutEnvia"), "60803000-K");
  EXPECT_EQ(Interior(envio, "RutReceptor"), "60803000-K");
  EXPECT_EQ(Interior(envio, "FchResol"), "2014-08-22");
  EXPECT_EQ(Interior(envio, "NroResol"), "80");
  EXPECT_EQ(Interior(envio, "TmstFirmaEnv"), "2024-03-15T10:11:12");
  EXPECT_TRUE(envio.contains("<SubTotDTE>\n<TpoDTE>33</TpoDTE>\n<NroDTE>2</NroDTE>\n</SubTotDTE>\n"
                             "<SubTotDTE>\n<TpoDTE>61</TpoDTE>\n<NroDTE>1</NroDTE>\n</SubTotDTE>\n</Caratula>"))
      << envio.left(1500).toStdString();
  EXPECT_TRUE(envio.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EnvioDTE "
                               "xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                               "version=\"1.0\" xsi:schemaLocation=\"http://www.sii.cl/SiiDte EnvioDTE_v10.xsd\">\n"
                               "<SetDTE ID=\"SetPrueba\">"))
      << envio.left(400).toStdString();

  EXPECT_EQ(ValidarConXmllint(envio, QStringLiteral("EnvioDTE_v10.xsd")), QString());
  EXPECT_EQ(VerificarFirmaSobre(envio, claves.ArchivoCA()), QString());
  // The ID form without XPath verifies the first Signature of the document: the first DTE's.
  {
    const TCommandResult r = runCommand(
        QStringLiteral("xmlsec1"),
        {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
         QStringLiteral("--trusted-pem"), claves.ArchivoCA(), QStringLiteral("--id-attr:ID"),
         QStringLiteral("http://www.sii.cl/SiiDte:Documento"), ArchivoTemporal(QStringLiteral("tres.xml"), envio)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  }

  const QList<QByteArray> dtes = CortarTodos(envio, "DTE");
  ASSERT_EQ(dtes.size(), 3);
  const TXmlDocPtr dom = LoadXMLFromBytes(envio);
  ASSERT_TRUE(dom);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    TSII_DTE& b = *lote.Builders[static_cast<size_t>(i)];
    const QByteArray suelto = b.XMLBytes();
    // Byte for byte the standalone signed DTE, on a line of its own.
    EXPECT_EQ(dtes[i], SinDeclaracion(suelto));
    EXPECT_TRUE(envio.contains("\n" + dtes[i] + "\n"));
    EXPECT_FALSE(dtes[i].left(dtes[i].indexOf('>')).contains("schemaLocation"));
    // Standalone, in place, and cut out as the receiving side cuts it (AsignarNamespacesDTE).
    EXPECT_EQ(VerificarDTESuelto(suelto, claves.ArchivoCA()), QString());
    EXPECT_EQ(VerificarFirmaDTEEnLugar(envio, i + 1, claves.ArchivoCA()), QString());
    const TXmlDocPtr cortado = ExtraerDTEDesdeEnvio(dom.get(), b.TipoDTE(), b.documento()->NumeroDeFolio());
    ASSERT_TRUE(cortado);
    EXPECT_EQ(VerificarDTESuelto(SerializarXMLSII(cortado.get()), claves.ArchivoCA()), QString());
    EXPECT_EQ(VerificarTimbre(dtes[i], claves.ClavePublicaRango(b.TipoDTE())), QString());
  }

  // The system's own checks of a received envelope agree (integrity; the test certificates were
  // not yet valid at the fixed signing time, which those checks report apart).
  const TVerificacionEnvio v = VerificarEnvio(envio, TOpcionesVerificacion{});
  EXPECT_TRUE(v.Integro()) << v.FirmaEnvio.Integridad.Texto().toStdString();
  ASSERT_EQ(v.DTEs.size(), 3u);
  for (const TVerificacionDTE& d : v.DTEs) EXPECT_TRUE(d.Integro()) << d.Resumen().toStdString();
}

// The time stamp, the receipt root, the receiver, and the empty set.
TEST(SII_DTE_SetTest, CoverTimeReceiptRootAndEmptySet) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  const QByteArray dte = ConstruirDTE(*Factura33(), claves);
  const TXmlDocPtr doc = LoadXMLFromBytes(dte);
  auto firmante = claves.NuevoFirmante();

  const auto construir = [&](const QDateTime& Tiempo, bool Boletas, const QString& Receptor = QString()) {
    TSII_DTE_Set_Base sobre(&DatosSIIPrueba(), Tiempo);
    if (!Receptor.isEmpty()) sobre.SetRUTReceptor(Receptor);
    sobre.AddXmlDoc(33, doc.get());
    return sobre.BuildXML(Q("SetT"), *firmante, kFechaDTE, Boletas);
  };

  // An invalid time stamp takes the clock at build time; a fixed one is written on every build.
  const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
  const QByteArray ahora = construir(QDateTime(), false);
  const QDateTime escrito = XMLTextToDateTime(QString::fromLatin1(Interior(ahora, "TmstFirmaEnv")));
  EXPECT_GE(escrito, antes);
  EXPECT_LE(escrito, QDateTime::currentDateTime().addSecs(1));
  const QByteArray fijo = construir(kTimbreDTE, false);
  EXPECT_EQ(construir(kTimbreDTE, false), fijo);
  EXPECT_EQ(Interior(fijo, "TmstFirmaEnv"), "2024-03-15T10:11:12");

  // The receipt root changes the root's name and schema and nothing else, the signature included.
  QByteArray boleta = construir(kTimbreDTE, true);
  EXPECT_TRUE(boleta.contains("<EnvioBOLETA xmlns=\"http://www.sii.cl/SiiDte\""));
  EXPECT_TRUE(boleta.contains("xsi:schemaLocation=\"http://www.sii.cl/SiiDte EnvioBOLETA_v11.xsd\""));
  EXPECT_EQ(VerificarFirmaSobre(boleta, claves.ArchivoCA()), QString());
  boleta.replace("EnvioBOLETA_v11.xsd", "EnvioDTE_v10.xsd").replace("EnvioBOLETA", "EnvioDTE");
  EXPECT_EQ(boleta, fijo);

  // To another taxpayer.
  const QByteArray cliente = construir(kTimbreDTE, false, Q("11111111-1"));
  EXPECT_EQ(Interior(cliente, "RutReceptor"), "11111111-1");
  EXPECT_EQ(ValidarConXmllint(cliente, QStringLiteral("EnvioDTE_v10.xsd")), QString());
  EXPECT_EQ(VerificarFirmaSobre(cliente, claves.ArchivoCA()), QString());

  // Nothing to put in it.
  TSII_DTE_Set_Base vacio(&DatosSIIPrueba(), kTimbreDTE);
  TSII_DTE_Set vacioDeBuilders(&DatosSIIPrueba(), kTimbreDTE);
  for (TSII_DTE_Set_Base* s : {&vacio, static_cast<TSII_DTE_Set_Base*>(&vacioDeBuilders)}) {
    try {
      s->BuildXML(Q("S"), *firmante, kFechaDTE, false);
      ADD_FAILURE() << "built an empty set";
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), Q("No se puede crear un Set DTE vacío"));
    }
  }
  // A document that is not a DTE.
  TSII_DTE_Set_Base otro(&DatosSIIPrueba(), kTimbreDTE);
  const TXmlDocPtr noDTE = LoadXMLFromBytes("<Otro/>");
  otro.AddXmlDoc(33, noDTE.get());
  EXPECT_THROW(otro.BuildXML(Q("S"), *firmante, kFechaDTE, false), EVorelinDocumentoInvalido);
}

// Stored DTEs come with roots of several forms (signed before their namespaces were declared,
// normalised for a file, written by other systems): the set's signature covers each as it
// stands, and a DTE whose signature covered its namespaces keeps verifying in place.
TEST(SII_DTE_SetTest, SetSignatureCoversEveryFormOfDTERoot) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  const QByteArray dte = ConstruirDTE(*Factura33(), claves);
  const QByteArray raiz =
      "<DTE xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.0\">";
  ASSERT_TRUE(dte.contains(raiz));
  struct TCaso {
    const char* Nombre;
    QByteArray Raiz;
    bool DTEVerificaEnLugar;  // its own signature still verifies in place
  } casos[] = {
      {"as the builder signs it", raiz, true},
      // In place these inherit from the envelope's root what the DTE declared when it was signed.
      {"without namespace declarations", "<DTE version=\"1.0\">", true},
      {"with the default namespace only", "<DTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\">", true},
      // One declaration more than when it was signed: that DTE's signature fails in place.
      {"with the XML-DSig prefix too",
       "<DTE xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xmlns:sig=\"http://www.w3.org/2000/09/xmldsig#\" version=\"1.0\">",
       false},
      {"normalised for a file (schema location)",
       "<DTE xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xsi:schemaLocation=\"http://www.sii.cl/SiiDte DTE_v10.xsd\" version=\"1.0\">",
       true},
  };
  auto firmante = claves.NuevoFirmante();
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    QByteArray forma = dte;
    forma.replace(raiz, c.Raiz);
    const TXmlDocPtr doc = LoadXMLFromBytes(forma);
    ASSERT_TRUE(doc);
    TSII_DTE_Set_Base sobre(&DatosSIIPrueba(), kTimbreDTE);
    sobre.AddXmlDoc(33, doc.get());
    const QByteArray envio = sobre.BuildXML(Q("SetFormas"), *firmante, kFechaDTE, false);
    EXPECT_EQ(ValidarConXmllint(envio, QStringLiteral("EnvioDTE_v10.xsd")), QString());
    EXPECT_EQ(VerificarFirmaSobre(envio, claves.ArchivoCA()), QString());
    EXPECT_EQ(VerificarFirmaDTEEnLugar(envio, 1, claves.ArchivoCA()).isEmpty(), c.DTEVerificaEnLugar);
    EXPECT_FALSE(CortarTodos(envio, "DTE").value(0).left(300).contains("schemaLocation"));
    // The caller's document is not changed by a set (BuildForSingleDoc changes it, as it says).
    EXPECT_EQ(SerializarXMLSII(doc.get()), forma);
  }
}

// The SII's limit: 2,000 DTEs are built and signed, the 2,001st is refused when it is added.
TEST(SII_DTE_SetTest, TwoThousandDTEsAndNotOneMore) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  const QByteArray dte = ConstruirDTE(*Factura33(), claves);
  // Copies with identifiers of their own (their own signatures no longer match; the set's must).
  std::vector<TXmlDocPtr> copias;
  TSII_DTE_Set_Base sobre(&DatosSIIPrueba(), kTimbreDTE);
  for (int i = 1; i <= kMaximoDTEPorSobre; ++i) {
    QByteArray x = dte;
    x.replace("ID=\"F03300000012\"", "ID=\"F033" + QByteArray::number(i).rightJustified(8, '0') + "\"");
    copias.push_back(LoadXMLFromBytes(x));
    sobre.AddXmlDoc(33, copias.back().get());
  }
  try {
    sobre.AddXmlDoc(33, copias.front().get());
    ADD_FAILURE() << "a 2,001st DTE was taken";
  } catch (const EVorelinSobreExcedido& e) {
    EXPECT_EQ(e.message(), Q("Un envío admite a lo más 2000 DTE: el DTE número 2001 no se puede agregar"));
  }
  EXPECT_EQ(sobre.NumeroDTE(), kMaximoDTEPorSobre);
  auto firmante = claves.NuevoFirmante();
  const QByteArray envio = sobre.BuildXML(Q("SetDosMil"), *firmante, kFechaDTE, false);
  EXPECT_EQ(envio.count("<DTE "), kMaximoDTEPorSobre);
  EXPECT_TRUE(envio.contains("<TpoDTE>33</TpoDTE>\n<NroDTE>2000</NroDTE>"));
  EXPECT_EQ(ValidarConXmllint(envio, QStringLiteral("EnvioDTE_v10.xsd")), QString());
  EXPECT_EQ(VerificarFirmaSobre(envio, claves.ArchivoCA()), QString());

  // The set of builders counts its builders and its documents together.
  TSII_DTE_Set builders(&DatosSIIPrueba(), kTimbreDTE);
  for (int i = 1; i < kMaximoDTEPorSobre; ++i) builders.AddXmlDoc(33, copias[static_cast<size_t>(i)].get());
  auto factura = Factura33();
  TSII_Timbre timbre(&claves.Folios(33));
  TSII_DTE uno(&DatosSIIPrueba(), factura.get(), nullptr, &timbre, kAhoraDTE, kTimbreDTE, false);
  builders.Add(&uno);
  EXPECT_THROW(builders.Add(&uno), EVorelinSobreExcedido);
  EXPECT_THROW(builders.AddXmlDoc(33, copias.front().get()), EVorelinSobreExcedido);
}

// The set of builders builds the builders that have no XML yet, takes each DTE once per build,
// and reports a builder's failure as the builder does, with no envelope.
TEST(SII_DTE_SetTest, SetOfBuilders) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  auto firmante = claves.NuevoFirmante();
  TLoteDTE lote;
  TSII_DTE& construido = lote.Agregar(Factura33());
  construido.Build(*firmante);
  const QByteArray antes = construido.XMLBytes();
  auto exenta = Exenta34();
  TSII_DTE& pendiente = lote.Agregar(std::move(exenta));
  ASSERT_EQ(pendiente.XMLDoc(), nullptr);
  const QByteArray guia = ConstruirDTE(*Guia52(), claves);
  const TXmlDocPtr docGuia = LoadXMLFromBytes(guia);

  TSII_DTE_Set sobre(&DatosSIIPrueba(), kTimbreDTE);
  sobre.AddXmlDoc(52, docGuia.get());
  sobre.Add(&construido);
  sobre.Add(&pendiente);
  const QByteArray envio = sobre.BuildXML(Q("SetMixto"), *firmante, kFechaDTE, false);
  ASSERT_NE(pendiente.XMLDoc(), nullptr);
  EXPECT_EQ(construido.XMLBytes(), antes);  // an already built DTE is not built again
  const QList<QByteArray> dtes = CortarTodos(envio, "DTE");
  ASSERT_EQ(dtes.size(), 3);
  EXPECT_EQ(dtes[0], SinDeclaracion(guia));
  EXPECT_EQ(dtes[1], SinDeclaracion(antes));
  EXPECT_EQ(dtes[2], SinDeclaracion(pendiente.XMLBytes()));
  EXPECT_TRUE(envio.contains("<TpoDTE>52</TpoDTE>\n<NroDTE>1</NroDTE>\n</SubTotDTE>\n<SubTotDTE>\n<TpoDTE>33</TpoDTE>"));
  EXPECT_EQ(VerificarFirmaSobre(envio, claves.ArchivoCA()), QString());
  // A second build of the same object gives the same envelope, not every DTE twice.
  EXPECT_EQ(sobre.BuildXML(Q("SetMixto"), *firmante, kFechaDTE, false), envio);

  // A builder that fails: its report, and no envelope.
  auto futura = Factura33();
  futura->SetFecha(kFechaDTE.addDays(5));
  TSII_DTE& falla = lote.Agregar(std::move(futura));
  TSII_DTE_Set conFalla(&DatosSIIPrueba(), kTimbreDTE);
  conFalla.Add(&falla);
  try {
    conFalla.BuildXML(Q("SetFalla"), *firmante, kFechaDTE, false);
    ADD_FAILURE() << "built";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.message().startsWith(Q("Error creando DTE: Fecha del documento no puede estar en el futuro")))
        << e.message().toStdString();
  }
}
