#include "model/DocumentoElectronicoXML.h"

#include "bindings/DTE_v10.h"

#include "ModelTestUtil.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <libxml/parser.h>
#include <libxml/tree.h>

using namespace vorelin;
using namespace vorelin::test;

namespace {

QByteArray Fixture(const char* name) {
  return readFile(fixturesDir() + QStringLiteral("/model/") + QLatin1String(name));
}

std::unique_ptr<TDocumentoElectronicoXML> HolderDeEnvio(TTipoDocumento tipo, int64_t folio,
                                                        const QByteArray& xml) {
  auto h = std::make_unique<TDocumentoElectronicoXML>(tipo, folio);
  QBuffer b;
  b.setData(xml);
  b.open(QIODevice::ReadOnly);
  h->CopyFromStream(b, false);
  return h;
}

// The bytes of the element that begins with `inicio` (an opening tag with its ID) up to its end tag.
QByteArray Elemento(const QByteArray& xml, const QByteArray& inicio, const QByteArray& fin) {
  const qsizetype a = xml.indexOf(inicio);
  if (a < 0) return {};
  const qsizetype b = xml.indexOf(fin, a);
  return b < 0 ? QByteArray() : xml.mid(a, b + fin.size() - a);
}

// The TED of the document with that ID, as it stands in the file.
QByteArray TEDEnArchivo(const QByteArray& xml, const QByteArray& id) {
  const qsizetype doc = xml.indexOf("ID=\"" + id + "\"");
  const qsizetype a = xml.indexOf("<TED ", doc);
  const qsizetype b = xml.indexOf("</TED>", a);
  return xml.mid(a, b + 6 - a);
}

QByteArray StreamDe(const TDocumentoElectronicoXML& h) {
  const auto s = h.getStream();
  EXPECT_EQ(s->pos(), 0);
  return s->readAll();
}

}  // namespace

TEST(DocumentoElectronicoXMLTest, EnvelopeOfThreeByKindAndFolio) {
  const QByteArray envio = Fixture("envio-tres-dte.xml");
  struct Caso {
    TTipoDocumento tipo;
    int64_t folio;
    const char* id;
  } casos[] = {{tdFacturaElectronica, 10, "F10T33"},
               {tdFacturaElectronica, 11, "F11T33"},
               {tdNotaCreditoElectronica, 10, "F10T61"}};
  for (const auto& k : casos) {
    SCOPED_TRACE(k.id);
    auto h = HolderDeEnvio(k.tipo, k.folio, envio);
    ASSERT_NE(h->DTE(), nullptr);
    ASSERT_NE(h->NodoDocumento(), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(h->NodoDocumento()->name), "Documento");
    xmlChar* id = xmlGetProp(h->NodoDocumento(), reinterpret_cast<const xmlChar*>("ID"));
    EXPECT_STREQ(reinterpret_cast<const char*>(id), k.id);
    xmlFree(id);
    EXPECT_EQ(h->DTE()->Documento()->Encabezado()->IdDoc()->Folio(), k.folio);
    EXPECT_TRUE(DTECorrespondeAFolio(h->DTE(), k.folio, TipoDocumentoACodigoSII(k.tipo)));
    // The stamp is the TED exactly as stored (ISO-8859-1 bytes, ñ and & included).
    const QByteArray ted = TEDEnArchivo(envio, k.id);
    ASSERT_FALSE(ted.isEmpty());
    EXPECT_EQ(h->Timbre(), ted);
    EXPECT_EQ(h->GetTimbreSII(), ted);
    // The stream is the whole envelope.
    EXPECT_TRUE(StreamDe(*h).contains("<EnvioDTE"));
  }
  // Kind and folio that are not in the envelope.
  EXPECT_EQ(HolderDeEnvio(tdNotaCreditoElectronica, 11, envio)->DTE(), nullptr);
  EXPECT_EQ(HolderDeEnvio(tdFacturaExentaElectronica, 10, envio)->NodoDocumento(), nullptr);
}

// The holders of one envelope read it once and share its text; each keeps the tree of its own DTE
// only, read as it stands in the envelope (its namespace, its bytes), and its copies share the
// text too. What the holders give back is what a holder that read the envelope alone gives.
TEST(DocumentoElectronicoXMLTest, HoldersOfOneEnvelopeShareItsTextAndHoldTheirOwnDTE) {
  const QByteArray envio = Fixture("envio-tres-dte.xml");
  QBuffer b;
  b.setData(envio);
  b.open(QIODevice::ReadOnly);
  const TXMLDTELeido leido(b, false);
  ASSERT_TRUE(leido.Valido());
  struct Caso {
    TTipoDocumento tipo;
    int64_t folio;
    const char* id;
  } casos[] = {{tdFacturaElectronica, 10, "F10T33"},
               {tdFacturaElectronica, 11, "F11T33"},
               {tdNotaCreditoElectronica, 10, "F10T61"}};
  const char* texto = nullptr;
  for (const auto& k : casos) {
    SCOPED_TRACE(k.id);
    TDocumentoElectronicoXML h(k.tipo, k.folio);
    h.AsignarDesde(leido);
    const auto solo = HolderDeEnvio(k.tipo, k.folio, envio);
    const QByteArray stream = StreamDe(h);
    EXPECT_EQ(stream, StreamDe(*solo));
    if (!texto) texto = h.getStream()->data().constData();
    EXPECT_EQ(h.getStream()->data().constData(), texto);
    const auto copia = TDocumentoElectronico::Clone(&h);
    EXPECT_EQ(dynamic_cast<TDocumentoElectronicoXML&>(*copia).getStream()->data().constData(), texto);

    for (const TDocumentoElectronicoXML* x : {static_cast<const TDocumentoElectronicoXML*>(&h), dynamic_cast<const TDocumentoElectronicoXML*>(copia.get())}) {
      ASSERT_NE(x->NodoDocumento(), nullptr);
      xmlNode* dte = x->NodoDocumento()->parent;
      ASSERT_NE(dte, nullptr);
      ASSERT_NE(dte->ns, nullptr);
      EXPECT_STREQ(reinterpret_cast<const char*>(dte->ns->href), "http://www.sii.cl/SiiDte");
      // Only this DTE in the holder's tree.
      int dtes = 0;
      for (xmlNode* n = dte->parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) ++dtes;
      EXPECT_EQ(dtes, 1);
      // Its markup is the DTE's as the file holds it.
      xmlBufferPtr buf = xmlBufferCreate();
      xmlNodeDump(buf, dte->doc, dte, 0, 0);
      const QByteArray marca(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
      xmlBufferFree(buf);
      EXPECT_TRUE(QString::fromLatin1(envio).toUtf8().contains(marca)) << marca.left(200).toStdString();
    }
    EXPECT_EQ(h.Timbre(), TEDEnArchivo(envio, k.id));
    EXPECT_EQ(dynamic_cast<TDocumentoElectronicoXML&>(*copia).Timbre(), TEDEnArchivo(envio, k.id));
  }
}

// The namespaces the envelope's root declares reach the holder's own tree with their names as
// written, also one outside ASCII in a file declared ISO-8859-1.
TEST(DocumentoElectronicoXMLTest, HolderTreeKeepsTheNamespacesOfTheEnvelopesRoot) {
  QByteArray envio = Fixture("envio-tres-dte.xml");
  envio.replace("<EnvioDTE xmlns=", "<EnvioDTE xmlns:x=\"urn:a\xF1o&amp;1\" xmlns=");
  const auto h = HolderDeEnvio(tdNotaCreditoElectronica, 10, envio);
  ASSERT_NE(h->NodoDocumento(), nullptr);
  const xmlNs* ns = xmlSearchNs(h->DocumentoXML(), h->NodoDocumento(), reinterpret_cast<const xmlChar*>("x"));
  ASSERT_NE(ns, nullptr);
  xmlDoc* solo = xmlReadMemory(envio.constData(), static_cast<int>(envio.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(solo, nullptr);
  const xmlNs* original = xmlSearchNs(solo, xmlDocGetRootElement(solo), reinterpret_cast<const xmlChar*>("x"));
  ASSERT_NE(original, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(ns->href), reinterpret_cast<const char*>(original->href));
  EXPECT_TRUE(QString::fromUtf8(reinterpret_cast<const char*>(ns->href)).startsWith(QString::fromUtf8("urn:año")));
  xmlFreeDoc(solo);
  EXPECT_EQ(h->Timbre(), TEDEnArchivo(envio, "F10T61"));
}

TEST(DocumentoElectronicoXMLTest, ReceivedIDsNeverBecomeXPath) {
  QByteArray envio = Fixture("envio-tres-dte.xml");
  // An ID that would break out of a pasted XPath literal still names its own document only.
  QByteArray hostil = envio;
  hostil.replace("ID=\"F11T33\"", "ID=\"x&quot;] | //*[@ID=&quot;F10T33\"");
  auto h = HolderDeEnvio(tdFacturaElectronica, 11, hostil);
  ASSERT_NE(h->NodoDocumento(), nullptr);
  EXPECT_EQ(h->Timbre(), TEDEnArchivo(envio, "F11T33"));
  // Two documents with the same ID: the node is not unique, the holder stays empty.
  QByteArray repetido = envio;
  repetido.replace("ID=\"F11T33\"", "ID=\"F10T33\"");
  EXPECT_EQ(HolderDeEnvio(tdFacturaElectronica, 11, repetido)->NodoDocumento(), nullptr);
  // A DTE without ID in its branch.
  QByteArray sinID = envio;
  sinID.replace("ID=\"F11T33\"", "");
  EXPECT_EQ(HolderDeEnvio(tdFacturaElectronica, 11, sinID)->DTE(), nullptr);
}

TEST(DocumentoElectronicoXMLTest, UnusableInputLeavesAnEmptyHolder) {
  const QByteArray envio = Fixture("envio-tres-dte.xml");
  const QByteArray dte = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
                         Elemento(envio, "<DTE version=\"1.0\">", "</DTE>");
  // A single DTE (no namespace declaration of its own) loads; its folio must match.
  auto bien = HolderDeEnvio(tdFacturaElectronica, 10, dte);
  ASSERT_NE(bien->DTE(), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(bien->NodoDocumento()->name), "DTE");
  EXPECT_EQ(StreamDe(*bien), StreamDe(*HolderDeEnvio(tdFacturaElectronica, 10, StreamDe(*bien))));

  for (const QByteArray& xml : {QByteArray("no es xml"), QByteArray("<Otro/>"), QByteArray(),
                                QByteArray("<EnvioDTE><SetDTE/></EnvioDTE>")}) {
    auto h = HolderDeEnvio(tdFacturaElectronica, 10, xml);
    EXPECT_EQ(h->DTE(), nullptr);
    EXPECT_EQ(h->NodoDocumento(), nullptr);
    EXPECT_RAISES_MSG(h->getStream(), EVorelinDTENoAsignado, u"DTE no asignado a Documento");
  }
  auto otroFolio = HolderDeEnvio(tdFacturaElectronica, 99, dte);
  EXPECT_EQ(otroFolio->DTE(), nullptr);
  EXPECT_RAISES_MSG(otroFolio->getStream(), EVorelinDTENoAsignado, u"DTE no asignado a Documento");
  // Its clone raises what getStream raises.
  EXPECT_THROW(TDocumentoElectronico::Clone(otroFolio.get()), EVorelinDTENoAsignado);
}

TEST(DocumentoElectronicoXMLTest, StampIsReadOnceAndCloneCopiesEverything) {
  const QByteArray envio = Fixture("envio-tres-dte.xml");
  auto h = HolderDeEnvio(tdFacturaElectronica, 10, envio);
  const QByteArray ted = h->Timbre();
  h->SetEstadoSII(idDocumentoRecibidoOK);
  h->SetDatosCesion(77, 7654321);
  h->SetIdentificadorEnvio(123);
  h->SetID(4);
  const auto copia = TDocumentoElectronico::Clone(h.get());
  auto* c = dynamic_cast<TDocumentoElectronicoXML*>(copia.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Folio(), 10);
  EXPECT_EQ(c->TipoDocumento(), tdFacturaElectronica);
  EXPECT_EQ(c->EstadoSII(), idDocumentoRecibidoOK);
  EXPECT_EQ(c->TrackIDCesionElectronica(), 77);
  EXPECT_EQ(c->RUTCesionario(), 7654321);
  EXPECT_EQ(c->IdentificadorEnvio(), 123);
  EXPECT_EQ(c->ID(), 4);
  EXPECT_EQ(c->Timbre(), ted);
  EXPECT_NE(c->NodoDocumento(), h->NodoDocumento());
  // Loading other XML later does not recompute the stamp of this holder.
  QBuffer otro;
  otro.setData(envio);
  otro.open(QIODevice::ReadOnly);
  h->CopyFromStream(otro, false);
  EXPECT_EQ(h->Timbre(), ted);
}

TEST(DocumentoElectronicoXMLTest, ExportBranchAndHeaders) {
  auto h = HolderDeEnvio(tdFacturaExportacionElectronica, 5, Fixture("dte-110-5-exportaciones.xml"));
  ASSERT_NE(h->DTE(), nullptr);
  EXPECT_TRUE(DTECorrespondeAFolio(h->DTE(), 5, 110));
  EXPECT_FALSE(DTECorrespondeAFolio(h->DTE(), 5, 33));
  const TEncabezadoDTE e = ObtenerEncabezadoDTE(h->DTE());
  EXPECT_EQ(e.Documento, nullptr);
  ASSERT_NE(e.Exportaciones, nullptr);
  EXPECT_EQ(e.Exportaciones->IdDoc()->Folio(), 5);
  EXPECT_FALSE(h->Timbre().isEmpty());
}

TEST(DocumentoElectronicoXMLTest, SignedDTEStillVerifiesAfterTheHolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto ruta = [&](const char* n) { return dir.filePath(QLatin1String(n)); };
  const auto correr = [](const QString& prog, const QStringList& args) {
    const TCommandResult r = runCommand(prog, args);
    EXPECT_EQ(r.exitCode, 0) << prog.toStdString() << ": " << r.err.toStdString();
    return r.exitCode == 0;
  };
  // A test CA and a signing certificate issued by it.
  ASSERT_TRUE(
      correr(QStringLiteral("openssl"),
             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
              QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), ruta("ca.key"),
              QStringLiteral("-out"), ruta("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
              QStringLiteral("-subj"), QStringLiteral("/CN=Vorelin CA de prueba")}));
  ASSERT_TRUE(
      correr(QStringLiteral("openssl"),
             {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
              QStringLiteral("-nodes"), QStringLiteral("-keyout"), ruta("firma.key"), QStringLiteral("-out"),
              ruta("firma.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=Firmante de prueba")}));
  ASSERT_TRUE(correr(QStringLiteral("openssl"),
                     {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      ruta("firma.csr"), QStringLiteral("-CA"), ruta("ca.pem"), QStringLiteral("-CAkey"),
                      ruta("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                      ruta("firma.pem"), QStringLiteral("-days"), QStringLiteral("2")}));
  writeFile(ruta("plantilla.xml"), Fixture("dte-33-125-plantilla-firma.xml"));
  ASSERT_TRUE(correr(
      QStringLiteral("xmlsec1"),
      {QStringLiteral("--sign"), QStringLiteral("--privkey-pem"),
       ruta("firma.key") + QLatin1Char(',') + ruta("firma.pem"), QStringLiteral("--id-attr:ID"),
       QStringLiteral("Documento"), QStringLiteral("--output"), ruta("firmado.xml"), ruta("plantilla.xml")}));
  const auto verifica = [&](const QString& archivo) {
    const TCommandResult r = runCommand(
        QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"),
                                    QStringLiteral("x509"), QStringLiteral("--trusted-pem"), ruta("ca.pem"),
                                    QStringLiteral("--id-attr:ID"), QStringLiteral("Documento"), archivo});
    return r.exitCode == 0 ? QString() : QString::fromUtf8(r.err);
  };
  ASSERT_EQ(verifica(ruta("firmado.xml")), QString());
  const QByteArray firmado = readFile(ruta("firmado.xml"));

  // The single signed DTE through the holder and back out.
  auto h = HolderDeEnvio(tdFacturaElectronica, 125, firmado);
  ASSERT_NE(h->DTE(), nullptr);
  writeFile(ruta("salida.xml"), StreamDe(*h));
  EXPECT_EQ(verifica(ruta("salida.xml")), QString());
  EXPECT_EQ(h->Timbre(), TEDEnArchivo(firmado, "F125T33"));

  // The signed DTE inside an envelope of three: found by kind and folio, and cut out of the
  // holder's stream it still verifies.
  QByteArray envio = Fixture("envio-tres-dte.xml");
  const QByteArray dteFirmado = Elemento(firmado, "<DTE ", "</DTE>");
  ASSERT_FALSE(dteFirmado.isEmpty());
  envio.replace("</SetDTE>", dteFirmado + "\n</SetDTE>");
  auto he = HolderDeEnvio(tdFacturaElectronica, 125, envio);
  ASSERT_NE(he->NodoDocumento(), nullptr);
  EXPECT_EQ(he->Timbre(), TEDEnArchivo(firmado, "F125T33"));
  const QByteArray salida = StreamDe(*he);
  const qsizetype a = salida.lastIndexOf("<DTE ", salida.indexOf("ID=\"F125T33\""));
  const QByteArray cortado =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + Elemento(salida.mid(a), "<DTE ", "</DTE>");
  writeFile(ruta("cortado.xml"), cortado);
  EXPECT_EQ(verifica(ruta("cortado.xml")), QString());
  // A changed amount is detected (the check proves something).
  QByteArray alterado = cortado;
  alterado.replace("<MntTotal>1190</MntTotal>", "<MntTotal>1191</MntTotal>");
  writeFile(ruta("alterado.xml"), alterado);
  EXPECT_NE(verifica(ruta("alterado.xml")), QString());
}
