// Cutting DTEs out of envelopes: the root namespaces of a standalone DTE, searches by kind and
// folio as texts, the typed copies, the temporary files (private, removed) and the digest.
#include "bindings/DTE_v10.h"
#include "bindings/EnvioDTE_v10.h"
#include "core/Utils.h"
#include "core/XMLUtils.h"
#include "model/CalculaDetalle.h"
#include "model/Factura.h"
#include "model/FactoryDocumento.h"
#include "sii/EnvioDTEReader.h"
#include "sii/EnvioPrueba.h"
#include "sii/SerializacionXML.h"
#include "sii/SiiTestSetup.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Reads an attribute without a namespace when ns is null, and in the given namespace otherwise. A
// missing attribute gives an empty string, and the libxml2 copy is freed on both paths.
QString Attr(xmlNode* n, const char* name, const char* ns = nullptr) {
  xmlChar* v = ns ? xmlGetNsProp(n, BAD_CAST name, BAD_CAST ns) : xmlGetNoNsProp(n, BAD_CAST name);
  QString s = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
  xmlFree(v);
  return s;
}

// Passes the bytes through an in-memory QBuffer because the binding loader reads from a stream.
std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE> Binding(const QByteArray& xml) {
  QBuffer b;
  b.setData(xml);
  b.open(QIODevice::ReadOnly);
  return EnvioDTE_v10::LoadEnvioDTEFromStream(b);
}

// Owner read and write only, in the process's private temporary folder.
void EsArchivoPrivado(const QString& archivo) {
  // The mode is masked to its permission bits, so the file must be exactly 0600 and its folder
  // exactly 0700; any group or other bit fails. A failed ASSERT returns only from this helper, and
  // the calling test goes on.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(archivo).constData(), &st), 0) << archivo.toStdString();
  EXPECT_EQ(st.st_mode & 0777, 0600u) << archivo.toStdString();
  struct stat dir {};
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(archivo).absolutePath()).constData(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

// Envelope of hand-written DTEs: kinds and folio texts as given, one per branch name.
QByteArray EnvioDeTextos(const QList<std::tuple<const char*, const char*, const char*>>& dtes) {
  // Written as raw text rather than through the bindings, so kinds and folios keep leading zeros
  // and spaces exactly as given. IDs run D1, D2 and so on in list order, which lets a test tell
  // which of two equal entries was found. The envelope has no signature and no Caratula.
  QByteArray out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\" "
                   "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" version=\"1.0\"><SetDTE ID=\"S\">";
  int n = 0;
  for (const auto& [rama, tipo, folio] : dtes)
    out += QByteArray("<DTE version=\"1.0\"><") + rama + " ID=\"D" + QByteArray::number(++n) +
           "\"><Encabezado><IdDoc><TipoDTE>" + tipo + "</TipoDTE><Folio>" + folio +
           "</Folio></IdDoc></Encabezado></" + rama + "></DTE>";
  return out + "</SetDTE></EnvioDTE>";
}

class EnvioDTEReaderTest : public ::testing::Test {
 protected:
  // Built once and shared by both tests: a test PKI, a generator that also holds a separate key
  // for signing CAFs, and an envelope of three DTEs with folios 10, 11 and 12. The raw static
  // pointers are deleted in TearDownTestSuite in reverse order of creation.
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    Pki = new TTestPKI(MakeTestPKI(Dir->path(), 1024));
    Generador = new TGeneradorEnvio(Pki->Signer, TRsaKey::Generate(1024));
    // Document classes are registered only around CrearDocumento and forgotten once the DTEs are
    // built.
    RegistrarClasesDocumento();
    QList<TDTEFirmado> dtes;
    for (int folio : {10, 11, 12}) {
      // Folio 11 is the exempt kind, and its single item is marked exempt. The envelope therefore
      // holds kinds 33, 34 and 33 in that order, which the tests below depend on.
      auto f = CrearDocumento(folio == 11 ? tdFacturaExentaElectronica : tdFacturaElectronica);
      auto e = std::make_unique<TEmpresa>(76543210, QStringLiteral("Emisor"), QStringLiteral("Emisor"),
                                          QStringLiteral("Giro"), QString(), QString(), QString());
      e->AddDireccion(QStringLiteral("Calle 1"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                      QStringLiteral("Chile"));
      f->SetEmisor(std::move(e));
      auto c = std::make_unique<TEmpresa>(60803000, QStringLiteral("Receptor"), QStringLiteral("Receptor"),
                                          QStringLiteral("Giro"), QString(), QString(), QString());
      c->AddDireccion(QStringLiteral("Calle 2"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                      QStringLiteral("Chile"));
      f->SetCliente(std::move(c));
      f->SetNumeroDeFolio(folio);
      f->SetFecha(QDate(2024, 2, 1));
      auto d = std::make_unique<TDetalle>(0, 0, QString(), QStringLiteral("Item"), Currency::fromInt(1),
                                          Currency::fromInt(1000), Currency::fromInt(1000), 0.0, 0, QString());
      if (folio == 11) TCalculaDetalle::SetExento(*d, tifExento);
      f->Add(std::move(d));
      f->RefrescarRecalculandoImpuestos();
      // Folio 12 is written without xsi declared on its DTE root, so the envelope holds DTEs of
      // both forms.
      Generador->DeclararXsi = folio != 12;
      dtes.append(Generador->DTE(*f));
    }
    OlvidarClasesDocumento();
    Envio = new QByteArray(Generador->Envio(dtes));
  }
  static void TearDownTestSuite() {
    delete Envio;
    delete Generador;
    delete Pki;
    delete Dir;
  }

  // Runs the xmlsec1 tool against the test CA, taking the ID attribute of idElement as the
  // reference target. It returns true only on exit code 0, and each call overwrites v.xml in the
  // suite folder.
  static bool XmlSec1(const QByteArray& xml, const char* idElement, bool raiz = false) {
    const QString file = QDir(Dir->path()).filePath(QStringLiteral("v.xml"));
    writeFile(file, xml);
    QStringList args{QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                     QStringLiteral("--trusted-pem"), Pki->CaCertFile, QStringLiteral("--id-attr:ID"),
                     QString::fromLatin1(idElement)};
    // With raiz set, only a Signature that is a direct child of the root element is checked, which
    // is the envelope's own signature rather than a DTE's.
    if (raiz) args << QStringLiteral("--node-xpath") << QStringLiteral("/*/*[local-name()='Signature']");
    args << file;
    return runCommand(QStringLiteral("xmlsec1"), args).exitCode == 0;
  }

  static inline QTemporaryDir* Dir = nullptr;
  static inline TTestPKI* Pki = nullptr;
  static inline TGeneradorEnvio* Generador = nullptr;
  static inline QByteArray* Envio = nullptr;
};

}  // namespace

TEST_F(EnvioDTEReaderTest, ADTECutOutIsAStandaloneDTEThatValidatesAndVerifies) {
  TXmlDocPtr envio = LoadXMLFromBytes(*Envio);
  ASSERT_TRUE(envio);
  // Folio 12, the DTE written without xsi on its root, is left out of this loop.
  for (int folio : {10, 11}) {
    SCOPED_TRACE(folio);
    // Folio 11 is the kind 34 DTE; the others are kind 33.
    TXmlDocPtr dte = ExtraerDTEDesdeEnvio(envio.get(), folio == 11 ? 34 : 33, folio);
    ASSERT_TRUE(dte);
    xmlNode* raiz = xmlDocGetRootElement(dte.get());
    EXPECT_TRUE(EsElementoDelSII(raiz, "DTE"));
    EXPECT_EQ(Attr(raiz, "version"), QStringLiteral("1.0"));
    // TGeneradorEnvio::DTE writes no schemaLocation on a DTE, so this attribute on the cut-out
    // root comes from the extraction.
    EXPECT_EQ(Attr(raiz, "schemaLocation", kNamespaceXSI), QStringLiteral("http://www.sii.cl/SiiDte DTE_v10.xsd"));
    EXPECT_TRUE(EsElementoDelSII(RamaDelDTE(raiz), "Documento"));
    const QByteArray bytes = SerializarXMLSII(dte.get());
    const QString archivo = QDir(Dir->path()).filePath(QStringLiteral("recortado.xml"));
    writeFile(archivo, bytes);
    // An empty string from validateWithSchema means the file validated against DTE_v10.xsd.
    EXPECT_EQ(validateWithSchema(archivo, QStringLiteral("DTE_v10.xsd")), QString());
    // Signed with xsi declared on its root, as the standalone form declares it: verifies.
    EXPECT_TRUE(XmlSec1(bytes, "Documento"));
  }
  // Not found, by text: "007" is no 7, nor is " 7", nor the kind's text in another form.
  const QByteArray textos = EnvioDeTextos({{"Documento", "33", "007"},
                                           {"Documento", "33", " 7"},
                                           {"Liquidacion", "43", "7"},
                                           {"Exportaciones", "110", "7"},
                                           {"Documento", "033", "8"},
                                           {"Documento", "33", "7"},
                                           {"Documento", "33", "7"}});
  // D6 and D7 both hold kind 33 and folio 7. The case table below expects D6, so the first match
  // in document order is the one returned.
  TXmlDocPtr hecho = LoadXMLFromBytes(textos);
  // Folio 8 exists only with its kind written "033", which a textual comparison of the kind does
  // not take for 33. No DTE of kind 34 exists at all.
  EXPECT_FALSE(ExtraerDTEDesdeEnvio(hecho.get(), 33, 8));
  EXPECT_FALSE(ExtraerDTEDesdeEnvio(hecho.get(), 34, 7));
  struct TCase {
    int64_t Tipo, Folio;
    const char* Id;
  };
  // Kinds 43 and 110 sit in the Liquidacion and Exportaciones branches, so the search is not
  // limited to Documento, and RamaDelDTE returns whichever branch the DTE has.
  for (const TCase& c : {TCase{33, 7, "D6"}, TCase{43, 7, "D3"}, TCase{110, 7, "D4"}}) {
    TXmlDocPtr d = ExtraerDTEDesdeEnvio(hecho.get(), c.Tipo, c.Folio);
    ASSERT_TRUE(d) << c.Tipo;
    EXPECT_EQ(Attr(RamaDelDTE(xmlDocGetRootElement(d.get())), "ID"), QString::fromLatin1(c.Id));
  }
  QBuffer stream;
  stream.setData(textos);
  stream.open(QIODevice::ReadOnly);
  // The stream form reads the same text from a QIODevice; open leaves the buffer at its start.
  EXPECT_TRUE(ExtraerDTEDesdeStreamEnvio(stream, 110, 7));
  QBuffer basura;
  basura.setData("<EnvioDTE><SetDTE>");
  basura.open(QIODevice::ReadOnly);
  // Truncated input must give an empty result; an exception escaping here would fail the test.
  EXPECT_FALSE(ExtraerDTEDesdeStreamEnvio(basura, 33, 7));
}

TEST_F(EnvioDTEReaderTest, TypedCopiesTemporaryFilesAndTheDigest) {
  const auto envio = Binding(*Envio);
  // One typed DTE per entry, in envelope order: folios 10, 11 and 12.
  const TDTEList lista = ListaDTEDesdeEnvio(envio);
  ASSERT_EQ(lista.size(), 3u);
  EXPECT_EQ(lista[0]->Documento()->Encabezado()->IdDoc()->Folio(), 10);
  EXPECT_EQ(lista[1]->Documento()->Encabezado()->IdDoc()->TipoDTE(), 34u);
  EXPECT_EQ(lista[2]->Documento()->Encabezado()->Emisor()->RUTEmisor(), QStringLiteral("76543210-3"));

  // Kind and folio must both match; folio 11 exists only as kind 34, and its ID follows the
  // generator's F<folio>T<kind> pattern.
  const auto encontrado = BuscarDTEEnEnvio(envio, 34, 11);
  ASSERT_TRUE(encontrado);
  EXPECT_EQ(encontrado->Documento()->ID(), QStringLiteral("F11T34"));
  EXPECT_FALSE(BuscarDTEEnEnvio(envio, 33, 11));
  // An absent DTE gives an empty path and writes no file.
  EXPECT_TRUE(BuscarDTEEnEnvioComoArchivo(envio, 33, 99).isEmpty());

  // The file forms: private, in the private folder, the caller's to delete.
  const QString archivo = BuscarDTEEnEnvioComoArchivo(envio, 33, 12);
  ASSERT_FALSE(archivo.isEmpty());
  EsArchivoPrivado(archivo);
  EXPECT_TRUE(DTE_v10::LoadDTE(archivo)->Documento()->Encabezado()->IdDoc()->Folio() == 12);
  // The caller owns the file, and remove returning true shows it was still there.
  EXPECT_TRUE(QFile::remove(archivo));
  // A missing input file gives an empty result.
  const QString normalizado = NormalizarArchivoDTE(QDir(Dir->path()).filePath(QStringLiteral("no-existe.xml")));
  EXPECT_TRUE(normalizado.isEmpty());
  const QString sinNs = QDir(Dir->path()).filePath(QStringLiteral("sin-ns.xml"));
  // A DTE in no namespace with an extra root attribute. Normalizing must put it in the SII
  // namespace, add xsi and the schema location, set version 1.0 and drop the other root
  // attributes.
  writeFile(sinNs, "<DTE atributo=\"x\"><Documento ID=\"A\"><Encabezado/></Documento></DTE>");
  const QString norma = NormalizarArchivoDTE(sinNs);
  ASSERT_TRUE(norma.endsWith(QStringLiteral(".xml")));
  EsArchivoPrivado(norma);
  const QByteArray texto = readFile(norma);
  EXPECT_TRUE(texto.contains("<DTE xmlns=\"http://www.sii.cl/SiiDte\" "
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xsi:schemaLocation=\"http://www.sii.cl/SiiDte DTE_v10.xsd\" version=\"1.0\">"))
      << texto.toStdString();
  EXPECT_FALSE(texto.contains("atributo"));
  EXPECT_EQ(DTE_v10::LoadDTE(norma)->Documento()->ID(), QStringLiteral("A"));
  QFile::remove(norma);

  // The copy a typed binding is made from leaves nothing behind.
  const QDir privada = QFileInfo(NewTempFileName()).absoluteDir();
  const QStringList antes = privada.entryList(QDir::Files);
  for (int i = 0; i < 3; ++i) CopiarDTEDesdeEnvio(envio->SetDTE()->DTE()->Items(i));
  EXPECT_EQ(privada.entryList(QDir::Files), antes);

  // The envelope's digest; none or two are no signature.
  TXmlDocPtr dom = LoadXMLFromBytes(*Envio);
  // The expected digest is the text of the last DigestValue in the envelope. The envelope's
  // signature comes after every DTE signature, so that value is its own.
  const QByteArray inicio = "<DigestValue>";
  const qsizetype ultimo = Envio->lastIndexOf(inicio) + inicio.size();
  EXPECT_EQ(ObtenerDigestEnvio(dom.get()), QString::fromLatin1(Envio->mid(ultimo, Envio->indexOf('<', ultimo) - ultimo)));
  // Checks the root-level Signature, which references SetDTE's ID, and not one of the DTE
  // signatures.
  EXPECT_TRUE(XmlSec1(*Envio, "SetDTE", true));
  QByteArray sinFirma = *Envio;
  // Cutting at the last Signature and closing the root keeps the DTE signatures inside SetDTE but
  // leaves none under the root.
  sinFirma.truncate(sinFirma.lastIndexOf("<Signature xmlns"));
  sinFirma += "</EnvioDTE>";
  QByteArray dosFirmas = *Envio;
  const qsizetype at = dosFirmas.lastIndexOf("<Signature xmlns");
  // Copies the root-level Signature and inserts it before </EnvioDTE>, so the root holds two of
  // them.
  dosFirmas.insert(dosFirmas.lastIndexOf("</EnvioDTE>"), dosFirmas.mid(at, dosFirmas.lastIndexOf("</EnvioDTE>") - at));
  // Both cases must throw EVorelinDocumentoSinFirma. A returned digest, or an exception of any
  // other type, fails the test.
  for (const QByteArray& malo : {sinFirma, dosFirmas}) {
    QString error;
    TXmlDocPtr d = LoadXMLFromBytes(malo, &error);
    ASSERT_TRUE(d) << error.toStdString() << malo.right(300).toStdString();
    try {
      ObtenerDigestEnvio(d.get());
      ADD_FAILURE() << "digest given";
    } catch (const EVorelinDocumentoSinFirma& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Documento no contiene firma digital"));
    }
  }
}

// The input DTE is in a foreign namespace, with an extra attribute and a wrong version.
TEST(EnvioDTEReaderNamespaces, AsignarNamespacesDTELeavesOnlyTheStandaloneAttributes) {
  TXmlDocPtr doc = LoadXMLFromBytes(
      "<?xml version=\"1.0\"?><DTE a=\"1\" version=\"9\" xmlns=\"urn:otro\"><Documento ID=\"X\"><Item>1</Item>"
      "</Documento><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature></DTE>");
  ASSERT_TRUE(doc);
  // Moves DTE and its descendants into the SII namespace, except the Signature subtree, which the
  // checks below expect to keep xmldsig.
  AsignarNamespacesDTE(doc.get());
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  EXPECT_TRUE(EsElementoDelSII(raiz, "DTE"));
  EXPECT_TRUE(EsElementoDelSII(HijoDelSII(raiz, "Documento"), "Documento"));
  EXPECT_TRUE(HijoDelSII(HijoDelSII(raiz, "Documento"), "Item"));
  EXPECT_EQ(Attr(raiz, "a"), QString());
  EXPECT_EQ(Attr(raiz, "version"), QStringLiteral("1.0"));
  // The signature keeps its own namespace; the tree reads the same after a round through text.
  xmlNode* firma = xmlLastElementChild(raiz);
  ASSERT_TRUE(firma && firma->ns);
  EXPECT_STREQ(reinterpret_cast<const char*>(firma->ns->href), "http://www.w3.org/2000/09/xmldsig#");
  TXmlDocPtr releido = LoadXMLFromBytes(XMLToBytes(doc.get(), kXMLMetodoNormal));
  // Equal canonical forms after writing and parsing again show that the in-memory namespaces match
  // what a reader of the text sees.
  EXPECT_EQ(CanonicalXMLUtf8(releido.get()), CanonicalXMLUtf8(doc.get()));
  EXPECT_TRUE(NuevoDocumentoDTEDesdeNodo(HijoDelSII(raiz, "Documento")));
  // A null node yields no document.
  EXPECT_FALSE(NuevoDocumentoDTEDesdeNodo(nullptr));
}
