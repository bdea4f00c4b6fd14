/*
 * Tests that SignXMLEnveloped writes enveloped XML signatures that the separate xmlsec1 command
 * accepts only when it trusts the issuing CA. Two test PKIs, of 2048 and 1024 bits, are built once
 * in a temporary folder and shared by every test. SignDte parses kDte, registers Documento's ID
 * attribute and signs the root with a reference to "#F60T33". The saved bytes are then checked
 * three ways: against the expected SII layout, against openssl's reading of the certificate, and
 * by running xmlsec1 on a file. Refused signings must leave the serialized document
 * byte-identical, and Base64Lines76 is checked at its 76-character boundary.
 */
#include "platform/xmlsig/XMLSignature.h"

#include "platform/crypto/Digest.h"
#include "sii/SiiTestSetup.h"
#include "support/TestEnv.h"

#include "XmlDocTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <memory>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// xmlNodeGetContent returns a newly allocated string, so it is copied into the QByteArray before
// xmlFree releases it; a null result gives an empty array.
QByteArray Text(xmlNode* n) {
  xmlChar* c = xmlNodeGetContent(n);
  QByteArray t(reinterpret_cast<const char*>(c));
  xmlFree(c);
  return t;
}

// A DTE-like document in ISO-8859-1 with an identified branch element.
const QByteArray kDte =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<DTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Documento ID=\"F60T33\">\n"
    "<Encabezado><Receptor><RznSocRecep>\xD1u\xF1oa &amp; C\xED"
    "a</RznSocRecep></Receptor></Encabezado>\n"
    "</Documento></DTE>\n";

class XMLSignatureTest : public ::testing::Test {
 protected:
  // Both PKIs write their files under Dir. TearDownTestSuite deletes in reverse order, the PKIs
  // before the folder that holds their files.
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    Pki2048 = new TTestPKI(MakeTestPKI(Dir->path(), 2048));
    Pki1024 = new TTestPKI(MakeTestPKI(Dir->path(), 1024));
  }
  static void TearDownTestSuite() {
    delete Pki1024;
    delete Pki2048;
    delete Dir;
  }

  // xmlsec1's verdict on the bytes, trusting only CaFile.
  static TCommandResult Verify(const QByteArray& xml, const QString& caFile, bool idAttr = true) {
    // Every call overwrites the same firmado.xml in the suite folder, so verifications run one at
    // a time.
    const QString file = QDir(Dir->path()).filePath(QStringLiteral("firmado.xml"));
    writeFile(file, xml);
    // With only x509 key data enabled and a single trusted PEM, the key has to come from a
    // certificate that chains to caFile.
    QStringList args{QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                     QStringLiteral("--trusted-pem"), caFile};
    // The document has no DTD, so xmlsec1 must be told that Documento's ID attribute is an
    // identifier; without this, "#F60T33" cannot be resolved. Whole-document references pass
    // idAttr false.
    if (idAttr) args << QStringLiteral("--id-attr:ID") << QStringLiteral("Documento");
    args << file;
    return runCommand(QStringLiteral("xmlsec1"), args);
  }

  static QByteArray SignDte(const TTestPKI& pki) {
    TDoc doc = Parse(kDte);
    xmlNode* documento = Child(xmlDocGetRootElement(doc.get()), "Documento");
    // The "#F60T33" reference only resolves through a registered ID;
    // FailuresLeaveTheDocumentAsItWas shows that signing throws EXMLSignatureError without this
    // step.
    RegisterIdAttribute(documento, QStringLiteral("ID"));
    // With false as the third field, only the C14N transform is listed, as LayoutOfTheSignature
    // checks; WholeDocumentWithTheEnvelopedTransform shows true adding the enveloped-signature
    // transform.
    SignXMLEnveloped({xmlDocGetRootElement(doc.get()), QStringLiteral("#F60T33"), false}, pki.Signer);
    return Save(doc.get());
  }

  static inline QTemporaryDir* Dir = nullptr;
  static inline TTestPKI* Pki2048 = nullptr;
  static inline TTestPKI* Pki1024 = nullptr;
};

TEST_F(XMLSignatureTest, VerifiesWithTheIndependentVerifierAndTheTrustedCAOnly) {
  for (const TTestPKI* pki : {Pki2048, Pki1024}) {
    const QByteArray signedXml = SignDte(*pki);
    const TCommandResult ok = Verify(signedXml, pki->CaCertFile);
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.err.contains("OK")) << ok.err.toStdString();

    // Another CA does not vouch for the certificate: the embedded key alone proves nothing.
    QTemporaryDir other;
    // The stranger's CA never issued our signer certificate, so trusting it alone must make
    // xmlsec1 exit non-zero, even though the certificate and key embedded in KeyInfo still match.
    const TTestPKI stranger = MakeTestPKI(other.path(), 1024);
    EXPECT_NE(Verify(signedXml, stranger.CaCertFile).exitCode, 0);
  }
}

TEST_F(XMLSignatureTest, OneChangedByteFails) {
  const QByteArray signedXml = SignDte(*Pki2048);
  // The byte strings are split as "C\xED" "a" because a hex escape swallows every following hex
  // digit; "\xEDa" would be read as one out-of-range escape.
  struct TCase {
    const char* what;
    QByteArray from, to;
  } cases[] = {
      {"signed text",
       "C\xED"
       "a",
       "C\xED"
       "b"},
      {"signed attribute", "ID=\"F60T33\"", "ID=\"F60T34\""},
      {"digest", "<DigestValue>", "<DigestValue>A"},
  };
  // Each case changes only the first occurrence. The ASSERT makes sure the pattern exists, so an
  // unchanged copy is never handed to xmlsec1. Putting 'A' in front of the digest makes it 29
  // Base64 characters.
  for (const TCase& c : cases) {
    QByteArray tampered = signedXml;
    ASSERT_TRUE(tampered.contains(c.from)) << c.what;
    tampered.replace(tampered.indexOf(c.from), c.from.size(), c.to);
    EXPECT_NE(Verify(tampered, Pki2048->CaCertFile).exitCode, 0) << c.what;
  }
  // One character of the signature value itself.
  QByteArray tampered = signedXml;
  // "<SignatureValue>" is 16 bytes and is followed by a line feed, so offset 20 lands on the
  // fourth Base64 character of the first line.
  const qsizetype at = tampered.indexOf("<SignatureValue>") + 20;
  // Swapping between 'A' and 'B' guarantees the byte really differs, whatever it held.
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  EXPECT_NE(Verify(tampered, Pki2048->CaCertFile).exitCode, 0);
}

TEST_F(XMLSignatureTest, KeyValueModulusIsTheCertificatesAndComesBeforeX509Data) {
  const QByteArray signedXml = SignDte(*Pki2048);
  TDoc doc = Parse(signedXml);
  xmlNode* signature = Child(xmlDocGetRootElement(doc.get()), "Signature");
  ASSERT_NE(signature, nullptr);
  xmlNode* keyInfo = Child(signature, "KeyInfo");
  ASSERT_NE(keyInfo, nullptr);
  xmlNode* first = xmlFirstElementChild(keyInfo);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(first->name), "KeyValue");
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlNextElementSibling(first)->name), "X509Data");

  xmlNode* rsa = Child(first, "RSAKeyValue");
  // fromBase64 in its default mode skips the line feeds that wrap the Modulus text.
  const QByteArray modulus = QByteArray::fromBase64(Text(Child(rsa, "Modulus")));
  QByteArray expected = openssl({QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-modulus"),
                                 QStringLiteral("-in"), Pki2048->SignerCertFile})
                            .trimmed();
  // openssl prints "Modulus=" followed by uppercase hex, so only the part after '=' is kept and
  // compared with the uppercased hex of the decoded bytes.
  expected = expected.mid(expected.indexOf('=') + 1);
  EXPECT_EQ(modulus.toHex().toUpper(), expected);
  // "AQAB" is the Base64 of the bytes 01 00 01, the exponent 65537.
  EXPECT_EQ(Text(Child(rsa, "Exponent")), "AQAB");
  const QByteArray certificate =
      QByteArray::fromBase64(Text(Child(xmlNextElementSibling(first), "X509Certificate")));
  // X509Certificate must carry the signer's certificate as DER, byte for byte.
  EXPECT_EQ(certificate, Pki2048->Signer.Certificate.toDer());
}

TEST_F(XMLSignatureTest, LayoutOfTheSignature) {
  const QByteArray signedXml = SignDte(*Pki2048);
  // The search includes the line feed, so the Signature element must follow a '\n'; a result
  // greater than zero also rules out a match at the very start.
  const qsizetype start = signedXml.indexOf("\n<Signature");
  ASSERT_GT(start, 0) << "a line feed before Signature";
  const QByteArray sig = signedXml.mid(start);

  // SignedInfo as the SII's samples lay it out.
  const qsizetype digestAt = sig.indexOf("<DigestValue>") + 13;
  // A SHA-1 digest is 20 bytes; Base64 turns ceil(20/3) = 7 groups into 7 × 4 = 28 characters.
  const QByteArray digest = sig.mid(digestAt, sig.indexOf("</DigestValue>") - digestAt);
  EXPECT_EQ(digest.size(), 28);
  EXPECT_TRUE(sig.startsWith(
      "\n<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n"
      "<SignedInfo>\n"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>\n"
      "<Reference URI=\"#F60T33\">\n"
      "<Transforms>\n"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"
      "</Transforms>\n"
      "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>\n"
      "<DigestValue>" +
      digest +
      "</DigestValue>\n"
      "</Reference>\n"
      "</SignedInfo>\n"
      "<SignatureValue>\n"))
      << sig.left(900).toStdString();

  // 2048 bits: 344 Base64 characters in four lines of 76 and one of 40.
  auto lines = [&](const char* tag) {
    // Returns the text between the first opening tag and the first closing tag of that name, line
    // feeds included.
    const QByteArray open = QByteArray("<") + tag + ">";
    const qsizetype a = sig.indexOf(open) + open.size();
    const QByteArray body = sig.mid(a, sig.indexOf(QByteArray("</") + tag + ">") - a);
    return body;
  };
  for (const char* tag : {"SignatureValue", "Modulus"}) {
    const QByteArray body = lines(tag);
    ASSERT_TRUE(body.startsWith('\n') && body.endsWith('\n')) << tag;
    // The leading and trailing line feeds are dropped before splitting, so an empty first or last
    // part cannot inflate the count.
    const QList<QByteArray> parts = body.mid(1, body.size() - 2).split('\n');
    ASSERT_EQ(parts.size(), 5) << tag;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parts[i].size(), 76) << tag;
    EXPECT_EQ(parts[4].size(), 40) << tag;
  }
  EXPECT_EQ(lines("Exponent"), "AQAB");
  // The number of certificate lines depends on the certificate's size, so only the width of each
  // line is checked.
  for (const QByteArray& line : lines("X509Certificate").split('\n')) EXPECT_LE(line.size(), 76);
  EXPECT_TRUE(
      sig.contains("</Modulus>\n<Exponent>AQAB</Exponent>\n</RSAKeyValue>\n</KeyValue>\n<X509Data>\n"
                   "<X509Certificate>\n"));
  EXPECT_TRUE(sig.contains("</X509Certificate>\n</X509Data>\n</KeyInfo>\n</Signature></DTE>"));
}

TEST_F(XMLSignatureTest, WholeDocumentWithTheEnvelopedTransform) {
  TDoc doc = Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Sobre><Dato>1</Dato></Sobre>");
  // An empty URI together with true signs the whole document, and the Reference gets the
  // enveloped-signature transform before C14N.
  SignXMLEnveloped({xmlDocGetRootElement(doc.get()), QString(), true}, Pki1024->Signer);
  const QByteArray signedXml = Save(doc.get());
  EXPECT_TRUE(
      signedXml.contains("<Reference URI=\"\">\n<Transforms>\n"
                         "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>\n"
                         "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"));
  // The reference names no ID, so xmlsec1 needs no --id-attr here.
  const TCommandResult ok = Verify(signedXml, Pki1024->CaCertFile, false);
  EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
}

TEST_F(XMLSignatureTest, FailuresLeaveTheDocumentAsItWas) {
  TDoc doc = Parse(kDte);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  const QByteArray before = Save(doc.get());

  // A reference to an identifier that is not registered.
  EXPECT_THROW(SignXMLEnveloped({root, QStringLiteral("#F60T33"), false}, Pki1024->Signer),
               EXMLSignatureError);
  // Comparing the full serialization after each refusal shows that no partial Signature element or
  // other change is left behind.
  EXPECT_EQ(Save(doc.get()), before);

  // A key that is not the certificate's.
  TCertificateAndKey mixed{Pki1024->Signer.Certificate, Pki2048->Signer.PrivateKey};
  // The certificate comes from the 1024-bit PKI and the private key from the 2048-bit one, so the
  // key does not match the certificate.
  EXPECT_THROW(SignXMLEnveloped({root, QStringLiteral("#F60T33"), false}, mixed), ECryptoError);
  // A default-constructed key stands for having no private key at all; it is refused the same way.
  TCertificateAndKey noKey{Pki1024->Signer.Certificate, {}};
  EXPECT_THROW(SignXMLEnveloped({root, QStringLiteral("#F60T33"), false}, noKey), ECryptoError);
  EXPECT_EQ(Save(doc.get()), before);

  // References outside the document are never followed.
  EXPECT_THROW(SignXMLEnveloped({root, QStringLiteral("file:///etc/passwd"), false}, Pki1024->Signer),
               EXMLSignatureError);
  // A file URI is refused before anything is read, and the document is still unchanged.
  EXPECT_EQ(Save(doc.get()), before);
}

TEST_F(XMLSignatureTest, RegisterIdAttributeRefusesDuplicates) {
  TDoc doc = Parse("<R><A ID=\"x\"/><B ID=\"x\"/><C/></R>");
  xmlNode* a = Child(xmlDocGetRootElement(doc.get()), "A");
  xmlNode* b = Child(xmlDocGetRootElement(doc.get()), "B");
  xmlNode* c = Child(xmlDocGetRootElement(doc.get()), "C");
  RegisterIdAttribute(a, QStringLiteral("ID"));
  // Registering the same element and attribute again is accepted and has no effect.
  RegisterIdAttribute(a, QStringLiteral("ID"));  // again: nothing changes
  // B carries the value "x" already registered for A, so it is refused as a duplicate; C has no ID
  // attribute, so it is refused as well.
  EXPECT_THROW(RegisterIdAttribute(b, QStringLiteral("ID")), EXMLSignatureError);
  EXPECT_THROW(RegisterIdAttribute(c, QStringLiteral("ID")), EXMLSignatureError);
}

TEST(Base64Lines76Test, ShortStaysOnOneLineLongIsWrapped) {
  // 57 bytes give exactly 57 / 3 × 4 = 76 characters, which stay on one line with no line feeds,
  // equal to plain toBase64.
  EXPECT_EQ(Base64Lines76(QByteArray(57, 'a')), QString::fromLatin1(QByteArray(57, 'a').toBase64()));  // 76
  // 58 bytes give ceil(58/3) × 4 = 80 characters, wrapped as 76 + 4 between a leading and a
  // trailing line feed.
  const QString wrapped = Base64Lines76(QByteArray(58, 'a'));  // 80 characters
  EXPECT_TRUE(wrapped.startsWith(QLatin1Char('\n')));
  EXPECT_TRUE(wrapped.endsWith(QLatin1Char('\n')));
  EXPECT_EQ(wrapped.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
  EXPECT_EQ(QByteArray::fromBase64(wrapped.toLatin1()), QByteArray(58, 'a'));
}

}  // namespace
