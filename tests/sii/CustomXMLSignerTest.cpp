/*
 * Tests TCustomXMLSigner by signing elements of small XML trees with a test PKI shared by the
 * whole suite, then checking the output with the xmlsec1 command-line tool, which trusts only that
 * PKI's CA. The cases cover an element that already has an ID, an element that is given a
 * generated ID, a root or document node signed with an empty URI and an enveloped transform,
 * refusals for a missing certificate or an unsuitable node, and an element signed inside a larger
 * tree that uses namespaces. A separate test compares CanonicalizarElemento with libxml2's
 * canonical form, element by element.
 */
#include "sii/CustomXMLSigner.h"

#include "sii/FirmaXMLPreparada.h"

#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "platform/xmlsig/XMLSignature.h"
#include "sii/SiiTestSetup.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

class CustomXMLSignerTest : public ::testing::Test {
 protected:
  // One temporary folder and one 2048-bit PKI are made for the whole suite, so every test signs
  // with the same key and checks against the same CA. Both are heap objects held by the static
  // pointers and deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    Pki = new TTestPKI(MakeTestPKI(Dir->path(), 2048));
  }
  static void TearDownTestSuite() {
    delete Pki;
    delete Dir;
  }

  // Writes the XML to firmado.xml in the suite folder and runs xmlsec1 with X.509 key data and the
  // CA as trusted PEM; exit code 0 means the signature verified. When idElement is given, ID
  // attributes on elements of that name are registered so "#ID" references resolve. An empty name
  // registers none, which fits an empty-URI signature.
  static TCommandResult Verify(const QByteArray& xml, const QString& idElement) {
    const QString file = QDir(Dir->path()).filePath(QStringLiteral("firmado.xml"));
    writeFile(file, xml);
    QStringList args{QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                     QStringLiteral("--trusted-pem"), Pki->CaCertFile};
    if (!idElement.isEmpty()) args << QStringLiteral("--id-attr:ID") << idElement;
    args << file;
    return runCommand(QStringLiteral("xmlsec1"), args);
  }

  // Reads an attribute as a QString, empty when the attribute is absent; the string libxml2
  // allocated is freed before returning.
  static QString Attr(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    QString s = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
    xmlFree(v);
    return s;
  }

  static inline QTemporaryDir* Dir = nullptr;
  static inline TTestPKI* Pki = nullptr;
};

// An ISO-8859-1 DTE template whose Documento start tag takes optional attributes through %1. The
// escaped ampersand and the bytes above 0x7F make the signed content depend on encoding and
// escaping.
const QByteArray kDte =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<DTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Documento%1>\n"
    "<Encabezado><RznSocRecep>\xD1u\xF1oa &amp; C\xED"
    "a</RznSocRecep></Encabezado>\n"
    "</Documento></DTE>\n";

// Signing a Documento that already has an ID keeps that ID and places the Signature right after
// it. The reference is "#ID" with no enveloped transform, and the result verifies.
TEST_F(CustomXMLSignerTest, ElementWithItsIdentifierIsReferencedByIt) {
  TXmlDocPtr doc = LoadXMLFromBytes(QByteArray(kDte).replace("%1", " ID=\"F03300000012\""));
  ASSERT_TRUE(doc);
  xmlNode* documento = xmlFirstElementChild(xmlDocGetRootElement(doc.get()));
  TCustomXMLSigner signer(60803000, Pki->Signer);
  signer.SignNode(documento, QStringLiteral("ID"));
  EXPECT_EQ(Attr(documento, "ID"), QStringLiteral("F03300000012"));
  // Documento then Signature, both children of DTE.
  xmlNode* signature = xmlNextElementSibling(documento);
  ASSERT_NE(signature, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(signature->name), "Signature");
  const QByteArray out = XMLToBytes(doc.get(), kXMLMetodoNormal);
  EXPECT_TRUE(out.contains("<Reference URI=\"#F03300000012\">"));
  EXPECT_FALSE(out.contains("enveloped-signature"));
  const TCommandResult r = Verify(out, QStringLiteral("Documento"));
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// Without an ID, the signer adds one made of "ID-" and 1 to 10 digits, references it, and the
// result verifies.
TEST_F(CustomXMLSignerTest, ElementWithoutIdentifierGetsOneUnlessItIsTheRoot) {
  TXmlDocPtr doc = LoadXMLFromBytes(QByteArray(kDte).replace("%1", ""));
  xmlNode* documento = xmlFirstElementChild(xmlDocGetRootElement(doc.get()));
  TCustomXMLSigner signer(60803000, Pki->Signer);
  signer.SignNode(documento, QStringLiteral("ID"));
  const QString id = Attr(documento, "ID");
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^ID-[0-9]{1,10}$")).match(id).hasMatch())
      << id.toStdString();
  const QByteArray out = XMLToBytes(doc.get(), kXMLMetodoNormal);
  EXPECT_TRUE(out.contains("<Reference URI=\"#" + id.toLatin1() + "\">"));
  EXPECT_EQ(Verify(out, QStringLiteral("Documento")).exitCode, 0);

  // The root without the attribute: empty URI, no attribute, the signature inside it.
  TXmlDocPtr root = LoadXMLFromBytes("<?xml version=\"1.0\"?><Sobre><Dato>1</Dato></Sobre>");
  // For a root element no ID is added. The reference URI is empty and the enveloped-signature
  // transform leaves out the Signature placed inside the root.
  signer.SignNode(xmlDocGetRootElement(root.get()), QStringLiteral("ID"));
  EXPECT_TRUE(Attr(xmlDocGetRootElement(root.get()), "ID").isEmpty());
  const QByteArray rootOut = XMLToBytes(root.get(), kXMLMetodoNormal);
  EXPECT_TRUE(rootOut.contains("<Reference URI=\"\">"));
  EXPECT_TRUE(rootOut.contains("enveloped-signature"));
  EXPECT_EQ(Verify(rootOut, QString()).exitCode, 0);

  // A document node signs its document element the same way.
  TXmlDocPtr whole = LoadXMLFromBytes("<?xml version=\"1.0\"?><Sobre><Dato>2</Dato></Sobre>");
  signer.SignNode(reinterpret_cast<xmlNode*>(whole.get()), QStringLiteral("ID"));
  EXPECT_EQ(Verify(XMLToBytes(whole.get(), kXMLMetodoNormal), QString()).exitCode, 0);
}

TEST_F(CustomXMLSignerTest, Failures) {
  TXmlDocPtr doc = LoadXMLFromBytes(QByteArray(kDte).replace("%1", " ID=\"F1\""));
  xmlNode* documento = xmlFirstElementChild(xmlDocGetRootElement(doc.get()));

  // A signer can be built without a certificate. The lack shows up only in SignNode, as
  // EVorelinCertificadoNoEncontrado, whose message formats the RUT with dots and a check digit.
  TCustomXMLSigner noCert(60803000, std::nullopt);  // allowed: fails only when signing
  try {
    noCert.SignNode(documento, QStringLiteral("ID"));
    FAIL();
  } catch (const EVorelinCertificadoNoEncontrado& e) {
    EXPECT_EQ(e.message(), QStringLiteral("No hay certificado digital para el rut 60.803.000-K"));
  }
  TCustomXMLSigner signer(60803000, Pki->Signer);
  try {
    // A null node throws EVorelinNodoInvalidoParaFirma.
    signer.SignNode(nullptr, QStringLiteral("ID"));
    FAIL();
  } catch (const EVorelinNodoInvalidoParaFirma& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Nodo para firmar en documento no asignado"));
  }
  // A text node would be referenced by its name, outside the document: refused.
  EXPECT_THROW(signer.SignNode(documento->children, QStringLiteral("ID")), EVorelinNodoInvalidoParaFirma);
  // None of the refused calls left the text "Signature" anywhere in the document.
  EXPECT_EQ(XMLToBytes(doc.get(), kXMLMetodoNormal).count("Signature"), 0);
}

}  // namespace

namespace {

// An element signed where it stands, inside a tree that declares namespaces and xml:lang: the
// digest covers what inclusive canonicalisation renders on it (every namespace in scope, the
// inherited xml: attributes), and a verifier that checks it in place agrees. One signer signs
// several documents with one prepared key.
TEST_F(CustomXMLSignerTest, ElementInsideALargerTreeVerifiesInPlace) {
  // The Set's ID is S1 or S2, one per pass. The root declares a default namespace, a prefixed
  // namespace used only on an attribute, and xml:lang, and the signed Set inherits all of them.
  const QByteArray sobre =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<Sobre xmlns=\"urn:sobre\" xmlns:x=\"urn:x\" xml:lang=\"es\"><Cubierta>uno</Cubierta>"
      "<Set ID=\"S%1\"><Dato x:tipo=\"a\">Ca\xF1\x61 &amp; caf\xE9</Dato></Set></Sobre>\n";
  TCustomXMLSigner signer(60803000, Pki->Signer);
  for (int i = 1; i <= 2; ++i) {
    TXmlDocPtr doc = LoadXMLFromBytes(QByteArray(sobre).replace("%1", QByteArray::number(i)));
    // The Set is the root's last element child; its Signature is looked for as a child of Sobre,
    // as the XPath given to xmlsec1 shows.
    xmlNode* set = xmlLastElementChild(xmlDocGetRootElement(doc.get()));
    signer.SignNode(set, QStringLiteral("ID"));
    const QString file = QDir(Dir->path()).filePath(QStringLiteral("sobre.xml"));
    writeFile(file, XMLToBytes(doc.get(), kXMLMetodoNormal));
    // The ID attribute is registered for Set in the urn:sobre namespace. --node-xpath picks the
    // Signature by local name, because under the default namespace a plain XPath name would not
    // match.
    const TCommandResult r =
        runCommand(QStringLiteral("xmlsec1"),
                   {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                    QStringLiteral("--trusted-pem"), Pki->CaCertFile, QStringLiteral("--id-attr:ID"),
                    QStringLiteral("urn:sobre:Set"), QStringLiteral("--node-xpath"),
                    QStringLiteral("/*[local-name()='Sobre']/*[local-name()='Signature']"), file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  }
}

}  // namespace

namespace {

// The canonical form the signer writes itself equals libxml2's for every element of trees that
// exercise the rules: namespaces declared, redeclared, undeclared and unused; attributes in and
// out of namespaces; xml: attributes inherited; every escaped character; CDATA, comments and
// processing instructions.
TEST(CanonicalizarElementoTest, EqualsLibxml2ForEveryElement) {
  // Four trees. The first mixes escaping, a CDATA section, a comment and a processing instruction
  // with a carriage return. The second is shaped like a DTE, with a Signature in the xmldsig
  // namespace. The third binds two prefixes to one URI and redeclares one below. The fourth
  // undeclares the default namespace and inherits xml:lang.
  const char* const documentos[] = {
      "<a xmlns=\"urn:a\" xmlns:p=\"urn:p\" xml:lang=\"es\"><b p:z=\"1\" y=\"2\" "
      "x=\"&lt;&amp;&quot;&#9;&#10;&#13;>\">"
      "t&amp;&lt;&gt;&#13;\xC3\xB1<c xmlns=\"\"><d xmlns=\"urn:d\" xmlns:p=\"urn:p\"/></c><p:e "
      "xmlns:q=\"urn:q\" "
      "xml:space=\"preserve\"><!-- nota --><?pi datos\r?><![CDATA[<crudo> & ]]></p:e></b></a>",
      "<DTE version=\"1.0\">\n<Documento ID=\"F1\">\n<TED "
      "version=\"1.0\"><DD><RE>1-9</RE></DD></TED>\n</Documento>\n"
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n<SignedInfo>\n<Reference "
      "URI=\"#F1\"></Reference>\n"
      "</SignedInfo>\n</Signature>\n</DTE>",
      "<r xmlns:a=\"urn:1\" xmlns:b=\"urn:1\"><a:x b:k=\"v\" a:j=\"w\"><y xmlns:a=\"urn:2\" "
      "a:k=\"v\"/></a:x></r>",
      "<r xmlns=\"urn:r\"><s xmlns=\"\"><t xmlns=\"\"/></s><u xml:lang=\"en\"><v/></u></r>",
  };
  for (const char* texto : documentos) {
    TXmlDocPtr doc = LoadXMLFromBytes(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + texto);
    ASSERT_TRUE(doc) << texto;
    // Walks every element depth-first with an explicit stack and compares both canonical forms for
    // each one. Only element children are pushed, so text and other nodes are checked only as part
    // of their parent's form.
    std::vector<xmlNode*> pendientes{xmlDocGetRootElement(doc.get())};
    while (!pendientes.empty()) {
      xmlNode* n = pendientes.back();
      pendientes.pop_back();
      // On a mismatch, the source text and the element's name are printed.
      EXPECT_EQ(CanonicalizarElemento(n), CanonicalizarElementoConLibxml2(n)) << texto << " at " << n->name;
      for (xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) pendientes.push_back(c);
    }
  }
}

}  // namespace
