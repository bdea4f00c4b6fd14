// Verification of received signatures: integrity and trust answered apart, as values, and
// agreeing with the independent xmlsec1 command line.
#include "platform/crypto/CryptoError.h"
#include "platform/xmlsig/XMLSignature.h"
#include "platform/xmlsig/XMLSignatureVerify.h"

#include "sii/SiiTestSetup.h"
#include "support/TestEnv.h"

#include "XmlDocTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <functional>
#include <memory>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// MntTotal is the value the "total changed" case edits, from 119000 to 119001.
const QByteArray kDteTotales =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<DTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Documento ID=\"F60T33\">\n"
    "<Encabezado><Totales><MntTotal>119000</MntTotal></Totales></Encabezado>\n"
    "<TmstFirma>2024-03-01T10:00:00</TmstFirma>\n"
    "</Documento></DTE>\n";

// Both PKIs use 1024-bit keys and live in separate folders. Only Pki's CA is copied into the trust
// folder; Stranger's never is. Pki's third argument is the value that SignerRut later reads back
// from the certificate.
class XMLSignatureVerifyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    OtherDir = new QTemporaryDir();
    Pki = new TTestPKI(MakeTestPKI(Dir->path(), 1024, QStringLiteral("76543210-3")));
    Stranger = new TTestPKI(MakeTestPKI(OtherDir->path(), 1024));
    // The trust folder as the program keeps it: PEM files under the base folder.
    const QString folder = TTrustAnchors::FolderOf(Dir->path());
    // mkpath creates any missing parent folders, so the copy below has a place to land.
    QDir().mkpath(folder);
    QFile::copy(Pki->CaCertFile, QDir(folder).filePath(QStringLiteral("ca-prueba.pem")));
    // This file is not a certificate; GenuineSignatureVerifiesChainsAndNamesItsSigner expects it
    // to be reported as one load error while the real CA still loads.
    writeFile(QDir(folder).filePath(QStringLiteral("nota.pem")), "no es un certificado");
  }
  static void TearDownTestSuite() {
    delete Stranger;
    delete Pki;
    delete OtherDir;
    delete Dir;
  }

  // The folder is read again on every call, so each check sees whatever files it holds at that
  // moment.
  static TTrustAnchors Anchors() { return TTrustAnchors::FromFolder(TTrustAnchors::FolderOf(Dir->path())); }

  static QByteArray SignDte(const TTestPKI& pki) {
    TDoc doc = Parse(kDteTotales);
    xmlNode* documento = Child(xmlDocGetRootElement(doc.get()), "Documento");
    RegisterIdAttribute(documento, QStringLiteral("ID"));
    SignXMLEnveloped({xmlDocGetRootElement(doc.get()), QStringLiteral("#F60T33"), false}, pki.Signer);
    return Save(doc.get());
  }

  // Our verdict on the bytes, expecting the signature to cover the element named Expected.
  static TXMLSignatureCheck Check(const QByteArray& xml, const char* expected = "Documento",
                                  const QDateTime& at = QDateTime::currentDateTime()) {
    TDoc doc = Parse(xml);
    // A failed parse is recorded and a default-constructed check is returned, instead of
    // dereferencing a null document.
    EXPECT_TRUE(doc);
    if (!doc) return {};
    xmlNode* root = xmlDocGetRootElement(doc.get());
    TXMLVerifyRequest request;
    request.Signature = Child(root, "Signature");
    // "DTE" means the root element itself, which has no DTE child; any other name is looked up
    // among the root's children.
    request.Expected = QByteArray(expected) == "DTE" ? root : Child(root, expected);
    request.SigningTime = at;
    // SigningTime defaults to now; TrustIsAnsweredApartFromIntegrity passes other times to test
    // the certificate's validity window.
    return VerifyXMLSignature(request, Anchors());
  }

  // xmlsec1's verdict, trusting the test CA only.
  static bool XmlSec1(const QByteArray& xml) {
    const QString file = QDir(Dir->path()).filePath(QStringLiteral("firmado.xml"));
    writeFile(file, xml);
    // Unlike XMLSignatureTest::Verify, this always passes --id-attr:ID Documento, so it serves
    // only documents whose reference names Documento's ID.
    return runCommand(QStringLiteral("xmlsec1"),
                      {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                       QStringLiteral("--trusted-pem"), Pki->CaCertFile, QStringLiteral("--id-attr:ID"),
                       QStringLiteral("Documento"), file})
               .exitCode == 0;
  }

  static inline QTemporaryDir* Dir = nullptr;
  static inline QTemporaryDir* OtherDir = nullptr;
  static inline TTestPKI* Pki = nullptr;
  static inline TTestPKI* Stranger = nullptr;
};

// Works on its own copy and replaces only the first occurrence; a missing pattern is reported as a
// test failure.
QByteArray Replaced(QByteArray xml, const QByteArray& from, const QByteArray& to) {
  EXPECT_TRUE(xml.contains(from)) << from.toStdString();
  return xml.replace(xml.indexOf(from), from.size(), to);
}

}  // namespace

TEST_F(XMLSignatureVerifyTest, GenuineSignatureVerifiesChainsAndNamesItsSigner) {
  const QByteArray signedXml = SignDte(*Pki);
  // xmlsec1 must accept the bytes first, so a failure further down points at our verifier rather
  // than at the fixture.
  ASSERT_TRUE(XmlSec1(signedXml));
  const TXMLSignatureCheck check = Check(signedXml);
  EXPECT_TRUE(check.IntegrityOk) << check.IntegrityReason.toStdString();
  EXPECT_TRUE(check.IntegrityReason.isEmpty());
  EXPECT_TRUE(check.Trusted) << check.TrustReason.toStdString();
  // The RUT comes from the certificate that MakeTestPKI built with "76543210-3".
  EXPECT_EQ(check.SignerRut, QStringLiteral("76543210-3"));
  EXPECT_EQ(check.ReferenceUri, QStringLiteral("#F60T33"));
  EXPECT_EQ(check.Certificate, Pki->Signer.Certificate);
  // The file that is no certificate is named, and does not stop the others from loading.
  EXPECT_EQ(Anchors().Certificates().size(), 1);
  EXPECT_EQ(Anchors().LoadErrors().size(), 1);
}

TEST_F(XMLSignatureVerifyTest, IntegrityFailuresAgreeWithXmlsec1AndSayWhy) {
  const QByteArray signedXml = SignDte(*Pki);
  QByteArray sigValueChanged = signedXml;
  // Offset 20 is the fourth Base64 character after "<SignatureValue>" and its line feed; swapping
  // 'A' and 'B' always changes that byte.
  const qsizetype at = sigValueChanged.indexOf("<SignatureValue>") + 20;
  sigValueChanged[at] = sigValueChanged[at] == 'A' ? 'B' : 'A';
  // Another certificate put in: the signature value no longer corresponds to its key.
  const QByteArray strangerCert = Stranger->Signer.Certificate.toDer().toBase64();
  QByteArray certSwapped = signedXml;
  {
    // The swap goes through libxml so the document stays well-formed. KeyValue still holds the
    // signer's modulus while the certificate now carries the stranger's key, and the expected
    // reason names KeyValue.
    TDoc doc = Parse(signedXml);
    xmlNode* cert = Child(Child(Child(Child(xmlDocGetRootElement(doc.get()), "Signature"), "KeyInfo"), "X509Data"),
                          "X509Certificate");
    xmlNodeSetContent(cert, reinterpret_cast<const xmlChar*>(strangerCert.constData()));
    certSwapped = Save(doc.get());
  }
  struct TCase {
    const char* Name;
    QByteArray Xml;
    const char* Reason;
  };
  // Each Reason is a substring of the Spanish message. Every case is also run through xmlsec1, so
  // both verifiers must refuse it.
  const TCase cases[] = {
      {"total changed", Replaced(signedXml, "119000", "119001"), "modificado"},
      {"signature value changed", sigValueChanged, "SignatureValue"},
      {"certificate swapped", certSwapped, "KeyValue"},
      {"digest changed", Replaced(signedXml, "<DigestValue>", "<DigestValue>A"), "verificar"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(XmlSec1(c.Xml));
    const TXMLSignatureCheck check = Check(c.Xml);
    EXPECT_FALSE(check.IntegrityOk);
    EXPECT_TRUE(check.IntegrityReason.contains(QString::fromUtf8(c.Reason))) << check.IntegrityReason.toStdString();
  }
}

// The signed Documento is moved under an Object inside Signature, and a deep copy with a changed
// total takes its old place. Both then carry the ID F60T33, and the Documento expected by Check is
// the forged one.
TEST_F(XMLSignatureVerifyTest, ReferencesOutsideTheExpectedElementAreRefused) {
  const QByteArray signedXml = SignDte(*Pki);
  // The signed Documento moved aside and a forged one put in its place with the same ID.
  QByteArray wrapped = signedXml;
  {
    TDoc doc = Parse(signedXml);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNode* firmado = Child(root, "Documento");
    // The second argument, 1, asks for a recursive copy, so the forged element keeps the ID
    // attribute and every child.
    xmlNode* forged = xmlCopyNode(firmado, 1);
    // Setting the content of Totales replaces its MntTotal child with the plain text "1".
    xmlNodeSetContent(Child(Child(forged, "Encabezado"), "Totales"), reinterpret_cast<const xmlChar*>("1"));
    xmlNode* holder = xmlNewChild(Child(root, "Signature"), firmado->ns, reinterpret_cast<const xmlChar*>("Object"),
                                  nullptr);
    // The node is unlinked before it is added elsewhere, so it never sits in two places in the
    // tree.
    xmlUnlinkNode(firmado);
    xmlAddChild(holder, firmado);
    // Inserted before Signature, the forged copy is the first Documento child, so Child(root,
    // "Documento") in Check returns it.
    xmlAddPrevSibling(Child(root, "Signature"), forged);
    wrapped = Save(doc.get());
  }
  struct TCase {
    const char* Name;
    QByteArray Xml;
    const char* Expected;
    const char* Reason;
  };
  QByteArray noCertificate;
  {
    TDoc doc = Parse(signedXml);
    // Dropping X509Data leaves KeyValue alone in KeyInfo, so the check has no certificate to take
    // the key from.
    xmlNode* data = Child(Child(Child(xmlDocGetRootElement(doc.get()), "Signature"), "KeyInfo"), "X509Data");
    xmlUnlinkNode(data);
    xmlFreeNode(data);
    noCertificate = Save(doc.get());
  }
  // In the quote case, the URI and the attribute are both rewritten so they still match each
  // other; the value is refused as an identifier, just as IsXmlNCName rejects a'b. In "another
  // element expected", the untouched signature covers Documento while the check asks for the DTE
  // root.
  const TCase cases[] = {
      {"forged element under the signed ID", wrapped, "Documento", "modificado"},
      {"ID with quotes and brackets", Replaced(Replaced(signedXml, "URI=\"#F60T33\"", "URI=\"#x') or id('F60T33\""),
                                               "ID=\"F60T33\"", "ID=\"x') or id('F60T33\""),
       "Documento", "identificador"},
      {"xpointer", Replaced(signedXml, "URI=\"#F60T33\"", "URI=\"#xpointer(/)\""), "Documento", "identificador"},
      {"remote", Replaced(signedXml, "URI=\"#F60T33\"", "URI=\"http://127.0.0.1:9/dte.xml\""), "Documento",
       "fuera del documento"},
      {"file", Replaced(signedXml, "URI=\"#F60T33\"", "URI=\"file:///etc/passwd\""), "Documento",
       "fuera del documento"},
      {"another element expected", signedXml, "DTE", "no el esperado"},
      {"whole document claimed", Replaced(signedXml, "URI=\"#F60T33\"", "URI=\"\""), "Documento",
       "documento entero"},
      {"two references",
       Replaced(signedXml, "</SignedInfo>",
                "<Reference URI=\"#F60T33\"><DigestMethod "
                "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>AA==</DigestValue></Reference>"
                "</SignedInfo>"),
       "Documento", "exactamente una referencia"},
      {"no certificate", noCertificate, "Documento", "no trae el certificado"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TXMLSignatureCheck check = Check(c.Xml, c.Expected);
    EXPECT_FALSE(check.IntegrityOk);
    EXPECT_TRUE(check.IntegrityReason.contains(QString::fromUtf8(c.Reason))) << check.IntegrityReason.toStdString();
  }
}

TEST_F(XMLSignatureVerifyTest, TrustIsAnsweredApartFromIntegrity) {
  const QByteArray ours = SignDte(*Pki);
  const QByteArray strangers = SignDte(*Stranger);
  struct TCase {
    const char* Name;
    QByteArray Xml;
    QDateTime At;
    bool Trusted;
    const char* Reason;
  };
  // The expired case expects the test certificate to have lapsed within three years of now, and
  // the 2001 case expects it to start after that date.
  const TCase cases[] = {
      {"our CA, now", ours, QDateTime::currentDateTime(), true, ""},
      {"unknown CA", strangers, QDateTime::currentDateTime(), false, "autoridad de certificación de confianza"},
      {"signed before the certificate", ours, QDateTime(QDate(2001, 1, 1), QTime(12, 0)), false, "no estaba vigente"},
      {"signed after it expired", ours, QDateTime::currentDateTime().addYears(3), false, "no estaba vigente"},
  };
  // In every case integrity holds; only trust changes. An empty Reason is contained in any string,
  // so the trusted case checks nothing about the wording.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TXMLSignatureCheck check = Check(c.Xml, "Documento", c.At);
    EXPECT_TRUE(check.IntegrityOk) << check.IntegrityReason.toStdString();
    EXPECT_EQ(check.Trusted, c.Trusted) << check.TrustReason.toStdString();
    EXPECT_TRUE(check.TrustReason.contains(QString::fromUtf8(c.Reason))) << check.TrustReason.toStdString();
  }
  // No trust folder at all: the signature still verifies, the chain is untrusted and says why.
  TDoc doc = Parse(ours);
  TXMLVerifyRequest request;
  request.Signature = Child(xmlDocGetRootElement(doc.get()), "Signature");
  request.Expected = Child(xmlDocGetRootElement(doc.get()), "Documento");
  // The folder is never created, so the anchors hold no certificates at all, yet integrity is
  // still answered on its own.
  const TXMLSignatureCheck check =
      VerifyXMLSignature(request, TTrustAnchors::FromFolder(QDir(OtherDir->path()).filePath("no-existe")));
  EXPECT_TRUE(check.IntegrityOk);
  EXPECT_FALSE(check.Trusted);
  EXPECT_TRUE(check.TrustReason.contains(QString::fromUtf8("No hay autoridades"))) << check.TrustReason.toStdString();
}

TEST(XMLSignatureVerifyHelpers, NamesAndKeys) {
  struct TCase {
    const char* Text;
    bool Name;
  };
  // Names may not start with a digit or contain spaces, quotes, brackets or colons, and the empty
  // text is refused; non-ASCII letters such as Ñ and ú are accepted.
  const TCase cases[] = {{"F60T33", true}, {"SetDoc", true}, {"_a-1.b", true}, {"1abc", false},
                         {"a b", false},   {"a'b", false},   {"a]b", false},    {"", false},
                         {"a:b", false},   {"Ñandú", true}};
  for (const TCase& c : cases) EXPECT_EQ(IsXmlNCName(QString::fromUtf8(c.Text)), c.Name) << c.Text;

  const TRsaKey key = TRsaKey::Generate(1024);
  QTemporaryDir dir;
  writeFile(dir.filePath("k.pem"), key.publicPem());
  QByteArray modulus = openssl({QStringLiteral("rsa"), QStringLiteral("-pubin"), QStringLiteral("-in"),
                                dir.filePath("k.pem"), QStringLiteral("-noout"), QStringLiteral("-modulus")})
                           .trimmed();
  // openssl prints "Modulus=" followed by hex; the part after '=' is turned back into raw
  // big-endian bytes.
  modulus = QByteArray::fromHex(modulus.mid(modulus.indexOf('=') + 1));
  // 01 00 01 is the exponent 65537 in big-endian bytes; a key rebuilt from the raw values must
  // compare equal to the generated one.
  EXPECT_TRUE(RsaPublicKeyFromValue(modulus, QByteArray::fromHex("010001")) == key);
  // An empty modulus is refused with ECryptoError.
  EXPECT_THROW(RsaPublicKeyFromValue(QByteArray(), QByteArray::fromHex("03")), ECryptoError);
  // A 64-byte modulus made of repeated 0x02 bytes, with exponent 3, is refused with ECryptoError
  // as well.
  EXPECT_THROW(RsaPublicKeyFromValue(QByteArray(64, '\x02'), QByteArray::fromHex("03")), ECryptoError);
}
