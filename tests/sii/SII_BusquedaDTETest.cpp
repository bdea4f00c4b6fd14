// One DTE held as XML: the search of a folio in an envelope or a single DTE, the signed
// single-document envelope of a stored document, and the builder over stored XML (served as
// stored, rebuilt on request). The envelopes are checked with xmllint and xmlsec1.

#include "bindings/DTE_v10.h"
#include "core/Utils.h"
#include "core/VorelinSetup.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/FactoryDocumento.h"
#include "sii/CustomXMLSigner.h"
#include "sii/DTEPrueba.h"
#include "sii/SII_BusquedaDTE.h"
#include "sii/SII_DTE.h"
#include "sii/SII_DTE_Set.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"
#include "sii/TextoPrueba.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

std::unique_ptr<QBuffer> Flujo(const QByteArray& bytes) {
  auto b = std::make_unique<QBuffer>();
  b->setData(bytes);
  b->open(QIODevice::ReadOnly);
  return b;
}

// The electronic part of a document holding stored XML (a single DTE or an envelope).
std::unique_ptr<TDocumentoElectronicoXML> Parte(const TDocumento& Doc, const QByteArray& Xml) {
  auto parte = std::make_unique<TDocumentoElectronicoXML>(Doc.TipoDocumentoID(), Doc.NumeroDeFolio());
  parte->CopyFromStream(*Flujo(Xml), false);
  return parte;
}

// The IdDoc folio of the DTE element a search returned.
QString FolioDe(xmlNode* dte) {
  const TNamespaceMap mapa = CreateSIINamespaceMap();
  return SelectNodeText(dte, QStringLiteral("*/dft:Encabezado/dft:IdDoc/dft:Folio"), &mapa);
}

struct TEnvioTres {
  std::unique_ptr<TDocumento> Factura, Liquidacion, Exportacion;
  QByteArray Bytes;
};

// An envelope holding an invoice, a settlement and an export invoice: one DTE per branch.
const TEnvioTres& EnvioTresRamas() {
  static const TEnvioTres e = [] {
    TEnvioTres t;
    TClavesDTE& claves = TClavesDTE::PorEjecucion();
    t.Factura = Factura33();
    t.Liquidacion = Liquidacion43();
    t.Exportacion = Exportacion110();
    TSII_DTE_Set sobre(&DatosSIIPrueba(), kTimbreDTE);
    std::vector<TXmlDocPtr> dtes;
    for (const TDocumento* d : {t.Factura.get(), t.Liquidacion.get(), t.Exportacion.get()}) {
      dtes.push_back(LoadXMLFromBytes(ConstruirDTE(*d, claves)));
      sobre.AddXmlDoc(d->TipoDTE(), dtes.back().get());
    }
    auto firmante = claves.NuevoFirmante();
    t.Bytes = sobre.BuildXML(QStringLiteral("SetTres"), *firmante, kFechaDTE, false);
    return t;
  }();
  return e;
}

// xmlsec1 on the envelope's own signature, in place.
QString VerificarFirmaEnvio(const QByteArray& Envio, const QString& ArchivoCA) {
  const QString file = QDir(TClavesDTE::PorEjecucion().Carpeta()).filePath(QStringLiteral("envio.xml"));
  writeFile(file, Envio);
  const TCommandResult r =
      runCommand(QStringLiteral("xmlsec1"),
                 {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                  QStringLiteral("--trusted-pem"), ArchivoCA, QStringLiteral("--id-attr:ID"),
                  QStringLiteral("http://www.sii.cl/SiiDte:SetDTE"), QStringLiteral("--node-xpath"),
                  QStringLiteral("/*[local-name()='EnvioDTE']/*[local-name()='Signature']"), file});
  return r.exitCode == 0 ? QString() : QString::fromUtf8(r.err);
}

// ---- Search ---------------------------------------------------------------------------------------

TEST(SII_BusquedaDTETest, FindsADocumentInEachBranchOfAnEnvelope) {
  const TEnvioTres& e = EnvioTresRamas();
  EXPECT_EQ(ValidarConXmllint(e.Bytes, QStringLiteral("EnvioDTE_v10.xsd")), QString());
  EXPECT_EQ(VerificarFirmaEnvio(e.Bytes, TClavesDTE::PorEjecucion().ArchivoCA()), QString());
  struct TCaso {
    const TDocumento* Doc;
    const char* Rama;
  } casos[] = {{e.Factura.get(), "Documento"},
               {e.Liquidacion.get(), "Liquidacion"},
               {e.Exportacion.get(), "Exportaciones"}};
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Rama);
    TXmlDocPtr doc;
    xmlNode* nodo = nullptr;
    ASSERT_TRUE(
        BuscarDTEEnStream(*Flujo(e.Bytes), doc, nodo, c.Doc->NumeroDeFolio(), c.Doc->TipoDTE(), 60803000));
    ASSERT_NE(nodo, nullptr);
    EXPECT_EQ(nodo->doc, doc.get());
    EXPECT_EQ(NodeName(nodo), Q("DTE"));
    EXPECT_EQ(NodeName(nodo->parent), Q("SetDTE"));
    EXPECT_EQ(NodeName(xmlFirstElementChild(nodo)), Q(c.Rama));
    EXPECT_EQ(FolioDe(nodo), QString::number(c.Doc->NumeroDeFolio()));
  }
  // A folio the envelope does not hold: no fall-back to the single-DTE path.
  TXmlDocPtr doc;
  xmlNode* nodo = nullptr;
  try {
    BuscarDTEEnStream(*Flujo(e.Bytes), doc, nodo, 999, 33, 60803000);
    FAIL();
  } catch (const EVorelinDTENoObtenidoDesdeDocumento& ex) {
    EXPECT_EQ(ex.message(), Q("DTE no pudo ser obtenido desde XML asignado"));
  }
  // A text that is not XML.
  EXPECT_FALSE(BuscarDTEEnStream(*Flujo("esto no es XML <"), doc, nodo, 12, 33, 0));
  EXPECT_EQ(nodo, nullptr);
}

TEST(SII_BusquedaDTETest, IdentifiersAreComparedNeverEvaluated) {
  // Identifiers holding quotes and XPath: each names only itself.
  const QByteArray envio =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\" "
      "version=\"1.0\">"
      "<SetDTE ID=\"S\">"
      "<DTE version=\"1.0\"><Documento ID=\"F7&quot; or "
      "&quot;1&quot;=&quot;1\"><Encabezado><IdDoc><TipoDTE>33</TipoDTE>"
      "<Folio>7</Folio></IdDoc></Encabezado></Documento></DTE>"
      "<DTE version=\"1.0\"><Documento "
      "ID=\"F8\"><Encabezado><IdDoc><TipoDTE>33</TipoDTE><Folio>8</Folio></IdDoc>"
      "</Encabezado></Documento></DTE>"
      "<DTE version=\"1.0\"><Liquidacion "
      "ID=\"x&quot;]|//*[@ID=&quot;F8\"><Encabezado><IdDoc><TipoDTE>43</TipoDTE>"
      "<Folio>9</Folio></IdDoc></Encabezado></Liquidacion></DTE>"
      // Two DTEs that share one identifier cannot be told apart.
      "<DTE version=\"1.0\"><Documento "
      "ID=\"D'\"><Encabezado><IdDoc><TipoDTE>33</TipoDTE><Folio>10</Folio></IdDoc>"
      "</Encabezado></Documento></DTE>"
      "<DTE version=\"1.0\"><Exportaciones "
      "ID=\"D'\"><Encabezado><IdDoc><TipoDTE>110</TipoDTE><Folio>11</Folio>"
      "</IdDoc></Encabezado></Exportaciones></DTE>"
      "</SetDTE></EnvioDTE>\n";
  struct TCaso {
    int64_t Folio;
    int64_t Tipo;
    const char* Folio_;  // the folio of the DTE returned; null when the search refuses
  } casos[] = {{7, 33, "7"}, {8, 33, "8"}, {9, 43, "9"}, {10, 33, nullptr}, {12, 33, nullptr}};
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Folio);
    TXmlDocPtr doc;
    xmlNode* nodo = nullptr;
    try {
      ASSERT_TRUE(BuscarDTEEnStream(*Flujo(envio), doc, nodo, c.Folio, c.Tipo, 0));
      ASSERT_NE(c.Folio_, nullptr) << "found " << FolioDe(nodo).toStdString();
      EXPECT_EQ(FolioDe(nodo), Q(c.Folio_));
    } catch (const EVorelinDTENoObtenidoDesdeDocumento& e) {
      EXPECT_EQ(c.Folio_, nullptr) << e.message().toStdString();
    }
    // The search changed nothing in the envelope it could not use.
    if (doc && !c.Folio_) {
      EXPECT_EQ(NodeName(xmlDocGetRootElement(doc.get())), Q("EnvioDTE"));
    }
  }
  EXPECT_THROW(BuscarDTEEnEnvioDOM(xmlDocGetRootElement(LoadXMLFromBytes(envio).get()), 10, 33, 0),
               EVorelinNodoDTENoEncontrado);
}

TEST(SII_BusquedaDTETest, ASingleDTEIsNormalisedAndChecked) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  const auto factura = Factura33();
  const QByteArray dte = ConstruirDTE(*factura, claves);

  TXmlDocPtr doc;
  xmlNode* nodo = nullptr;
  ASSERT_TRUE(BuscarDTEEnStream(*Flujo(dte), doc, nodo, 12, 33, 60803000));
  EXPECT_EQ(nodo, xmlDocGetRootElement(doc.get()));
  ASSERT_NE(nodo->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(nodo->ns->href), "http://www.sii.cl/SiiDte");
  const QByteArray normalizado = SerializarXMLSII(doc.get());
  EXPECT_TRUE(normalizado.contains("<DTE xmlns=\"http://www.sii.cl/SiiDte\""));
  EXPECT_TRUE(normalizado.contains("version=\"1.0\""));
  EXPECT_TRUE(normalizado.contains("xsi:schemaLocation=\"http://www.sii.cl/SiiDte DTE_v10.xsd\""));
  // It loads through the DTE binding.
  const QString archivo = QDir(claves.Carpeta()).filePath(QStringLiteral("normalizado.xml"));
  writeFile(archivo, normalizado);
  EXPECT_EQ(DTE_v10::LoadDTE(archivo)->Documento()->Encabezado()->IdDoc()->Folio(), 12);

  // Another folio, or another type.
  for (const auto& [folio, tipo] : {std::pair<int64_t, int64_t>{13, 33}, {12, 34}}) {
    try {
      BuscarDTEEnStream(*Flujo(dte), doc, nodo, folio, tipo, 0);
      ADD_FAILURE() << folio;
    } catch (const EVorelinDTENoObtenidoDesdeDocumento& e) {
      EXPECT_EQ(e.message(), Q("Folio y tipo de documento XML no concuerda"));
    }
  }
  // A document that is neither is refused as it stands.
  EXPECT_THROW(BuscarDTEEnStream(*Flujo("<Otro><DTE/></Otro>"), doc, nodo, 1, 33, 0),
               EVorelinDTENoObtenidoDesdeDocumento);
  EXPECT_EQ(SerializarXMLSII(doc.get()),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Otro><DTE></DTE></Otro>\n");
}

// ---- The single-document envelope ---------------------------------------------------------------

TEST(SII_BusquedaDTETest, SingleDocumentEnvelopeOfAStoredDocument) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  auto factura = Factura33();
  TVorelinSetup setup;
  setup.NumeroResolucion = 80;
  setup.FechaResolucion = QDate(2014, 8, 22);
  setup.AutorizadoDesde = QDate(2014, 8, 22);
  const TRUT usuario(60803000);
  const TBuscadorCertificado conCertificado = [&](const TRUT&) { return std::optional(claves.Firmante()); };
  const TBuscadorCertificado sinCertificado = [](const TRUT&) { return std::optional<TCertificateAndKey>(); };

  // Checked before anything else: no certificate, no SII code, no stored DTE, no setup.
  try {
    CreateXmlFileFromDoc(*factura, Q("E1"), Q("60803000-K"), usuario, &setup, sinCertificado);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(),
              Q("No se encuentró un certificado digital para el rut 60.803.000-K instalado en este equipo"));
  }
  RegistrarClasesDocumento();
  auto cotizacion = CrearDocumento(tdCotizacion);
  EXPECT_THROW(CreateXmlFileFromDoc(*cotizacion, Q("E1"), Q("60803000-K"), usuario, &setup, conCertificado),
               EVorelinTipoDocumentoDesconocido);
  try {
    CreateXmlFileFromDoc(*factura, Q("E1"), Q("60803000-K"), usuario, &setup, conCertificado);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), Q("DocumentoAEnviar.CloneDTE retorna nulo"));
  }

  const QByteArray dte = ConstruirDTE(*factura, claves);
  factura->AssignDTE(Parte(*factura, dte).get());
  EXPECT_THROW(CreateXmlFileFromDoc(*factura, Q("E1"), Q("60803000-K"), usuario, nullptr, conCertificado),
               Exception);

  // To a customer: the cover names him; the envelope validates, both signatures verify.
  const auto stream =
      CreateXmlFileFromDoc(*factura, Q("E1"), Q("11111111-1"), usuario, &setup, conCertificado, kTimbreDTE);
  const QByteArray envio = stream->data();
  EXPECT_EQ(stream->pos(), 0);
  EXPECT_EQ(ValidarConXmllint(envio, QStringLiteral("EnvioDTE_v10.xsd")), QString());
  EXPECT_EQ(VerificarFirmaEnvio(envio, claves.ArchivoCA()), QString());
  EXPECT_EQ(VerificarFirmaDTE(envio, claves.ArchivoCA()), QString());
  EXPECT_EQ(VerificarTimbre(envio, claves.ClavePublicaRango(33)), QString());
  EXPECT_EQ(Interior(envio, "RutReceptor"), "11111111-1");
  EXPECT_EQ(Interior(envio, "RutEnvia"), "60803000-K");
  EXPECT_EQ(Interior(envio, "FchResol"), "2014-08-22");
  EXPECT_TRUE(envio.contains("<SubTotDTE>\n<TpoDTE>33</TpoDTE>\n<NroDTE>1</NroDTE>\n</SubTotDTE>"));
  // The stamp as the DTE was signed.
  EXPECT_EQ(Cortar(envio, "TED"), Cortar(dte, "TED"));

  const QString archivo = QDir(claves.Carpeta()).filePath(QStringLiteral("exportado.xml"));
  writeFile(archivo, "anterior");
  EXPECT_TRUE(SaveXmlFileFromDoc(Q("E1"), *factura, archivo, Q("11111111-1"), usuario, &setup, conCertificado,
                                 kTimbreDTE));
  EXPECT_EQ(readFile(archivo), envio);
}

// ---- The builder over stored XML -----------------------------------------------------------------

TEST(SII_BusquedaDTETest, StoredDTEIsServedAsStoredAndRebuiltIdentically) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  const QByteArray dte = ConstruirDTE(*Factura33(), claves);
  const QByteArray envio = EnvolverDTE(dte, *Factura33(), claves);

  for (const QByteArray& almacenado : {dte, envio}) {
    SCOPED_TRACE(almacenado == dte ? "DTE" : "envelope");
    auto doc = Factura33();
    doc->AssignDTE(Parte(*doc, almacenado).get());
    TSII_DTE_FromCreatedDTEs servido(std::move(doc), nullptr, QDateTime());
    xmlDoc* primero = servido.XMLDoc();
    ASSERT_NE(primero, nullptr);
    EXPECT_EQ(servido.XMLDoc(), primero);
    // The DTE as it was signed, also when it was stored inside its envelope.
    EXPECT_EQ(servido.XMLBytes(), dte);
    auto firmante = claves.NuevoFirmante();
    servido.Build(*firmante);
    EXPECT_EQ(servido.XMLDoc(), primero);
  }

  // Rebuilt with the stored TmstFirma, the same keys give the same bytes; another time gives
  // another stamp time in both places.
  struct TCaso {
    QDateTime Tiempo;
    bool Identico;
  } casos[] = {{XMLTextToDateTime(QString::fromLatin1(Interior(dte, "TmstFirma"))), true},
               {QDateTime(kFechaDTE, QTime(11, 0)), false}};
  for (const TCaso& c : casos) {
    auto doc = Factura33();
    doc->AssignDTE(Parte(*doc, dte).get());
    TSII_Timbre* timbre = new TSII_Timbre(&claves.Folios(33));
    TSII_DTE_FromCreatedDTEs rehecho(&DatosSIIPrueba(), std::move(doc), nullptr, timbre, kAhoraDTE, c.Tiempo,
                                     true);
    EXPECT_EQ(rehecho.XMLBytes(), dte);
    auto firmante = claves.NuevoFirmante();
    rehecho.Rebuild(*firmante);
    const QByteArray nuevo = rehecho.XMLBytes();
    EXPECT_EQ(nuevo == dte, c.Identico);
    EXPECT_EQ(Interior(nuevo, "TmstFirma"), DateTimeToXMLText(c.Tiempo).toLatin1());
    EXPECT_EQ(Interior(nuevo, "TSTED"), DateTimeToXMLText(c.Tiempo).toLatin1());
    EXPECT_EQ(VerificarFirmaDTE(nuevo, claves.ArchivoCA()), QString());
    EXPECT_EQ(VerificarTimbre(nuevo, claves.ClavePublicaRango(33)), QString());
  }

  // A rebuild that fails leaves no XML behind; the stored one is read again.
  auto doc = Factura33();
  doc->AssignDTE(Parte(*doc, dte).get());
  TSII_Timbre timbre(&claves.Folios(33));
  TSII_DTE_FromCreatedDTEs fallido(&DatosSIIPrueba(), std::move(doc), nullptr, &timbre,
                                   QDateTime(QDate(2024, 3, 1), QTime(9, 0)), QDateTime(), false);
  auto firmante = claves.NuevoFirmante();
  EXPECT_THROW(fallido.Rebuild(*firmante), Exception);  // dated in the future of that clock
  EXPECT_EQ(fallido.XMLBytes(), dte);

  // A document without stored XML.
  TSII_DTE_FromCreatedDTEs vacio(Factura33(), nullptr, QDateTime());
  EXPECT_THROW(vacio.XMLDoc(), EVorelinDTENoAsignado);
}

}  // namespace
