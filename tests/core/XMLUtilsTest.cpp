#include "core/XMLUtils.h"

#include "platform/crypto/Digest.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <libxml/parser.h>

#include <gtest/gtest.h>

using namespace vorelin;
using vorelin::test::fixturesDir;
using vorelin::test::readFile;
using vorelin::test::runCommand;
using vorelin::test::writeFile;

namespace {

QString XmlFixture(const char* name) {
  return fixturesDir() + "/xmlutils/" + QString::fromLatin1(name);
}

TXmlDocPtr Parse(const QByteArray& xml) {
  TXmlDocPtr doc = LoadXMLFromBytes(xml);
  EXPECT_TRUE(doc) << xml.toStdString();
  return doc;
}

xmlNode* Root(const TXmlDocPtr& doc) {
  return xmlDocGetRootElement(doc.get());
}

TEST(XMLUtils, WritesLatin1UnderUpperCaseDeclaration) {
  TXmlDocPtr doc = NewXMLDocument();
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "DTE", nullptr);
  xmlDocSetRootElement(doc.get(), root);
  xmlNode* giro = AddChildElement(root, "GiroEmis");
  SetNodeTextEscaped(giro, QString::fromUtf8("Compañía a<b&c €"));
  SetNodeAttribute(root, "version", "1.0");
  QByteArray bytes = XMLToBytes(doc.get(), kXMLMetodoNormal);
  EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << bytes.toStdString();
  EXPECT_TRUE(
      bytes.contains("Compa\xF1\xED"
                     "a a&lt;b&amp;c &#8364;"))
      << bytes.toStdString();
  EXPECT_FALSE(bytes.contains("\xC3\xB1"));

  // The text edit's node structure: text, reference lt, text, reference amp, text.
  std::vector<xmlElementType> kinds;
  for (xmlNode* c = giro->children; c; c = c->next) kinds.push_back(c->type);
  EXPECT_EQ(kinds, (std::vector<xmlElementType>{XML_TEXT_NODE, XML_ENTITY_REF_NODE, XML_TEXT_NODE,
                                                XML_ENTITY_REF_NODE, XML_TEXT_NODE}));
  EXPECT_THROW(SetNodeTextEscaped(nullptr, "x"), EXMLError);

  // Read back: the same text.
  TXmlDocPtr back = Parse(bytes);
  EXPECT_EQ(SelectNodeText(Root(back), "GiroEmis", nullptr), QString::fromUtf8("Compañía a<b&c €"));
  QTemporaryDir dir;
  SaveXMLToFile(doc.get(), dir.filePath("a.xml"), kXMLMetodoNormal);
  EXPECT_EQ(readFile(dir.filePath("a.xml")), bytes);
  EXPECT_EQ(runCommand("xmllint", {"--noout", dir.filePath("a.xml")}).exitCode, 0);
}

TEST(XMLUtils, CanonicalFormEqualsXmllint) {
  QTemporaryDir dir;
  const QString file = XmlFixture("c14n.xml");
  TXmlDocPtr doc;
  LoadXMLFromFile(doc, file);
  ASSERT_TRUE(doc);
  auto r = runCommand("xmllint", {"--c14n", file});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(CanonicalXMLUtf8(doc.get()), r.out);
  // Method 1 writes the same canonical text in Latin-1.
  QByteArray latin1 = XMLToBytes(doc.get(), kXMLMetodoCanonico);
  EXPECT_EQ(QString::fromLatin1(latin1), QString::fromUtf8(r.out));
  EXPECT_TRUE(latin1.contains("\xF1"));
  EXPECT_EQ(XMLToString(doc.get()), QString::fromUtf8(r.out));
  // Comments are left out of the canonical form.
  TXmlDocPtr commented = Parse("<a><!-- nota --><b/></a>");
  EXPECT_EQ(CanonicalXMLUtf8(commented.get()), QByteArray("<a><b></b></a>"));
}

TEST(XMLUtils, SignWithPrivateKeyVerifiesWithOpenSsl) {
  QTemporaryDir dir;
  ASSERT_EQ(
      runCommand("openssl", {"genrsa", "-traditional", "-out", dir.filePath("caf.key"), "1024"}).exitCode, 0);
  ASSERT_EQ(runCommand("openssl",
                       {"rsa", "-in", dir.filePath("caf.key"), "-pubout", "-out", dir.filePath("caf.pub")})
                .exitCode,
            0);
  const QByteArray dd =
      "<DD><RE>60803000-K</RE><TD>33</TD><F>1</F><RSR>Compa\xF1\xED"
      "a</RSR></DD>";
  QString sig = SignWithPrivateKey(dd, QString::fromLatin1(readFile(dir.filePath("caf.key"))));
  writeFile(dir.filePath("dd"), dd);
  writeFile(dir.filePath("sig"), QByteArray::fromBase64(sig.toLatin1()));
  auto r = runCommand("openssl", {"dgst", "-sha1", "-verify", dir.filePath("caf.pub"), "-signature",
                                  dir.filePath("sig"), dir.filePath("dd")});
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Verified OK"));
  EXPECT_THROW(SignWithPrivateKey(dd, "-----BEGIN RSA PRIVATE KEY-----\nxx\n-----END RSA PRIVATE KEY-----\n"),
               ECryptoError);
}

TEST(XMLUtils, OutsideXmlIsNotExpandedAndLoadsNothingFromOutside) {
  QTemporaryDir dir;
  writeFile(dir.filePath("secreto.txt"), "CONTENIDO-SECRETO");
  QByteArray xxe = readFile(XmlFixture("xxe.xml"));
  xxe.replace("@SECRETO@", QFile::encodeName(dir.filePath("secreto.txt")));
  writeFile(dir.filePath("xxe.xml"), xxe);
  // A document with a DOCTYPE is refused before its subset is read: nothing of the secret
  // file, nothing fetched, and a reason that says why.
  TXmlDocPtr doc;
  QString error;
  LoadXMLFromFile(doc, dir.filePath("xxe.xml"), false, &error);
  EXPECT_FALSE(doc);
  EXPECT_TRUE(error.contains("DOCTYPE")) << error.toStdString();
  EXPECT_FALSE(error.contains("CONTENIDO-SECRETO"));
  // Internal entities never get the chance to multiply: a billion-laughs document is refused.
  error.clear();
  TXmlDocPtr laughs = LoadXMLFromBytes(readFile(XmlFixture("laughs.xml")), &error);
  EXPECT_FALSE(laughs);
  EXPECT_TRUE(error.contains("DOCTYPE")) << error.toStdString();
}

TEST(XMLUtils, XPathWithPrefixesAndBoundVariables) {
  TXmlDocPtr doc = Parse(readFile(XmlFixture("envio.xml")));
  xmlNode* root = Root(doc);
  TNamespaceMap map = CreateSIINamespaceMap();
  EXPECT_EQ(SelectNodeText(root, "//dft:Documento[@ID=$id]/dft:Encabezado/dft:IdDoc/dft:Folio", &map,
                           {{"id", "F1T33"}}),
            "1");
  // Two matches: none.
  EXPECT_EQ(SelectSingleNode(root, "//dft:Documento", &map), nullptr);
  EXPECT_NE(SelectSingleNode(root, "//sig:Signature", &map), nullptr);
  // Received text is a value, never part of the expression.
  for (const char* id : {"F1T33' or '1'='1", "x\"]|//*[\"", "'", "\""})
    EXPECT_EQ(SelectSingleNode(root, "//dft:Documento[@ID=$id]", &map, {{"id", id}}), nullptr) << id;
  // An ID that really holds a quote is found as such.
  EXPECT_NE(SelectSingleNode(root, "//dft:Documento[@ID=$id]", &map, {{"id", "F2T\"33'"}}), nullptr);
  EXPECT_THROW(SelectSingleNode(root, "//dft:Documento[", &map), EXMLError);
  EXPECT_EQ(SelectSingleNode(root, "count(//dft:Documento)", &map), nullptr);
  EXPECT_TRUE(HasChildNode(root, "SetDTE"));
  EXPECT_FALSE(HasChildNode(root, "DTE"));
}

TEST(XMLUtils, BlankTextRemovalKeepsTextWithData) {
  TXmlDocPtr doc = Parse("<a>\n  <b>abc\n\ndef</b>\n  <c> </c><d>\n  <e/>\t</d></a>");
  RemoveBlankTextNodes(Root(doc));
  EXPECT_EQ(CanonicalXMLUtf8(doc.get()), QByteArray("<a><b>abc\n\ndef</b><c></c><d><e></e></d></a>"));
  EXPECT_TRUE(IsBlankText("\n  "));
  EXPECT_TRUE(IsBlankText("abc\n\ndef"));  // has an empty line, yet is not removed above
  EXPECT_FALSE(IsBlankText("abc"));
  EXPECT_TRUE(IsWhitespaceOnly(" \r\n\t"));
  EXPECT_FALSE(IsWhitespaceOnly("abc\n\ndef"));
}

TEST(XMLUtils, LineBreaksNeverEnterTheStamp) {
  TXmlDocPtr doc = Parse(
      "<Documento><Encabezado><IdDoc><Folio>1</Folio></IdDoc></Encabezado><Detalle/>"
      "<TED version=\"1.0\"><DD><RE>1-9</RE></DD><FRMT>x</FRMT></TED></Documento>");
  AddLineBreaksExceptTED(Root(doc));
  EXPECT_EQ(
      CanonicalXMLUtf8(doc.get()),
      QByteArray("<Documento>\n<Encabezado>\n<IdDoc>\n<Folio>1</Folio>\n</IdDoc>\n</Encabezado>\n<Detalle>"
                 "</Detalle><TED version=\"1.0\"><DD><RE>1-9</RE></DD><FRMT>x</FRMT></TED>\n</Documento>"));
}

TEST(XMLUtils, LoadingCopyingAndReloading) {
  TXmlDocPtr doc;
  LoadXMLFromFile(doc, "/no/existe.xml");
  EXPECT_FALSE(doc);
  EXPECT_FALSE(LoadXMLFromBytes("<a><b></a>"));
  // Without a declaration the bytes are ISO-8859-1.
  TXmlDocPtr latin = Parse(
      "<a>Compa\xF1\xED"
      "a</a>");
  EXPECT_EQ(NodeText(Root(latin)), QString::fromUtf8("Compañía"));
  TXmlDocPtr utf8 = Parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>Compa\xC3\xB1\xC3\xAD"
      "a</a>");
  EXPECT_EQ(NodeText(Root(utf8)), QString::fromUtf8("Compañía"));
  QBuffer stream;
  stream.setData("<x>1</x>");
  stream.open(QIODevice::ReadOnly);
  stream.seek(3);
  TXmlDocPtr fromStream = LoadXMLFromStream(stream);
  ASSERT_TRUE(fromStream);

  TXmlDocPtr target;
  LoadXMLFromString(target, QString::fromUtf8("<r><s>señal</s></r>"));
  EXPECT_EQ(SelectNodeText(Root(target), "s", nullptr), QString::fromUtf8("señal"));
  EXPECT_THROW(LoadXMLFromString(target, "<r>"), EXMLError);

  TXmlDocPtr copy = CloneXMLDocument(target.get());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), target.get());
  EXPECT_EQ(CanonicalXMLUtf8(copy.get()), CanonicalXMLUtf8(target.get()));
  ReloadXMLDocument(target, kXMLMetodoCanonico);
  ASSERT_TRUE(target);
  EXPECT_EQ(CanonicalXMLUtf8(target.get()), CanonicalXMLUtf8(copy.get()));

  QTemporaryDir dir;
  writeFile(dir.filePath("nel.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x\xC2\x85y</a>");
  TXmlDocPtr nel;
  LoadXMLFromFile(nel, dir.filePath("nel.xml"), true);
  EXPECT_EQ(NodeText(Root(nel)), "x\ny");
  LoadXMLFromFile(nel, dir.filePath("nel.xml"), false);
  EXPECT_EQ(NodeText(Root(nel)), QString::fromUtf8("x\u0085y"));
}

TEST(XMLUtils, TextForms) {
  const QDate day(2021, 1, 5);
  EXPECT_EQ(DateTimeToXMLTextAuto(QDateTime(day, QTime(0, 0))), "2021-01-05");
  EXPECT_EQ(DateTimeToXMLTextAuto(QDateTime(day, QTime(14, 3, 9))), "2021-01-05T14:03:09");
  EXPECT_EQ(DateTimeToXMLTextAuto(QDateTime(QDate(1899, 12, 30), QTime(14, 3, 9, 250))), "14:03:09.250");
  EXPECT_EQ(DateTimeToXMLTextMs(QDateTime(day, QTime(14, 3, 9, 7))), "2021-01-05T14:03:09.007");
  EXPECT_EQ(DateToXMLPeriod(day), "2021-01");
  EXPECT_EQ(TimeToXMLText(QTime(9, 5, 1, 250)), "09:05:01.250");
  struct TCase {
    double value;
    const char* text;
  };
  for (const TCase& c :
       {TCase{19.5, "19.5"}, TCase{19, "19"}, TCase{-0.25, "-0.25"}, TCase{0.1, "0.1"}, TCase{1e20, "1E20"},
        TCase{1.5e-7, "1.5E-7"}, TCase{123456789012345, "123456789012345"}, TCase{0.0001, "0.0001"},
        TCase{2.0 / 3, "0.666666666666667"}})
    EXPECT_EQ(FloatToXMLText(c.value), QString::fromLatin1(c.text)) << c.value;
  EXPECT_EQ(BoolToXMLText(true, true), "true");
  EXPECT_EQ(BoolToXMLText(false, false), "0");
  EXPECT_EQ(VariantToXMLText(QVariant(19.5)), "19.5");
  EXPECT_EQ(VariantToXMLText(QVariant(true)), "1");
  EXPECT_EQ(VariantToXMLText(QVariant(qlonglong(9007199254740993))), "9007199254740993");
  EXPECT_EQ(VariantToXMLText(QVariant(QDateTime(day, QTime(1, 2, 3)))), "2021-01-05T01:02:03");
  EXPECT_EQ(VariantToXMLText(QVariant(QString("abc"))), "abc");
}

}  // namespace
