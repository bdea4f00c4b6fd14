// What the reader of outside XML refuses and what it still reads: DOCTYPE declarations, the
// size limit, the nesting limit, characters XML cannot hold, and large envelopes.
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLErrors.h"
#include "platform/xml/XMLParser.h"

#include "support/TestEnv.h"

#include <QTemporaryDir>

#include <libxml/tree.h>

#include <gtest/gtest.h>

using namespace vorelin;

namespace {

QString ParseError(const QByteArray& xml) {
  try {
    TXMLDocument::LoadFromXML(xml);
  } catch (const EDOMParseError& e) {
    return e.reason();
  }
  return QStringLiteral("<no error>");
}

QByteArray Utf16(const QString& text) {
  QByteArray out("\xFF\xFE");
  out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  return out;
}

}  // namespace

TEST(XMLParseRules, EveryDoctypeIsRefusedBeforeItsSubsetIsRead) {
  QTemporaryDir dir;
  const QString secret = dir.filePath(QStringLiteral("secreto.txt"));
  test::writeFile(secret, "NO-DEBE-LEERSE");
  const QByteArray fileUrl = "file://" + secret.toUtf8();
  struct TCase {
    const char* Name;
    QByteArray Xml;
    int Line;
  };
  const TCase cases[] = {
      {"internal subset", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 1},
      {"external entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e SYSTEM \"" + fileUrl + "\">]><a>&e;</a>", 2},
      {"external DTD only", "<!DOCTYPE EnvioDTE SYSTEM \"http://127.0.0.1:9/envio.dtd\"><EnvioDTE/>", 1},
      {"public identifier", "<!DOCTYPE a PUBLIC \"-//x//y\" \"y.dtd\"><a/>", 1},
      {"after a comment and a PI", "<!-- c --><?pi x?>\n\n<!DOCTYPE a><a/>", 3},
      {"billion laughs",
       "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
       "<l>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</l>",
       1},
      {"UTF-16", Utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>")), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMLParseFailure failure;
    xmlDoc* doc = ParseUntrustedXML(c.Xml, {}, failure);
    EXPECT_EQ(doc, nullptr);
    if (doc) xmlFreeDoc(doc);
    EXPECT_TRUE(failure.Reason.contains(QStringLiteral("DOCTYPE"))) << failure.Reason.toStdString();
    EXPECT_EQ(failure.Line, c.Line);
    EXPECT_TRUE(ParseError(c.Xml).contains(QStringLiteral("DOCTYPE")));
  }
  // The same text as an element name or inside a text is no declaration.
  auto doc = TXMLDocument::LoadFromXML("<a><b>&lt;!DOCTYPE a&gt;</b><!-- <!DOCTYPE b> --></a>");
  EXPECT_EQ(doc->DocumentElement()->ChildNodes().Nodes(QStringLiteral("b"))->Text(), QStringLiteral("<!DOCTYPE a>"));
}

TEST(XMLParseRules, LimitsGiveSpanishReasonsAndLargeEnvelopesLoad) {
  // Nesting: the parser's limit (256 levels) stays; its reason is said plainly.
  QByteArray deep;
  for (int i = 0; i < 10000; ++i) deep += "<e>";
  for (int i = 0; i < 10000; ++i) deep += "</e>";
  EXPECT_EQ(ParseError(deep), QString::fromUtf8("El documento XML anida sus elementos en más de 256 niveles"));
  QByteArray ok;
  for (int i = 0; i < 200; ++i) ok += "<e>";
  for (int i = 0; i < 200; ++i) ok += "</e>";
  EXPECT_NO_THROW(TXMLDocument::LoadFromXML(ok));

  // An envelope of about 12 MB shaped as signed DTEs are (Base64 in lines of 76), declared
  // ISO-8859-1: given to the parser whole, such a document stopped past its first 10 MB with
  // "Huge input lookup"; it loads whole, from memory and from a file.
  QByteArray firma = QByteArray(900, 'z').toBase64();
  for (qsizetype at = 76; at < firma.size(); at += 77) firma.insert(at, '\n');
  QByteArray big = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\">"
                   "<SetDTE ID=\"S\">\n";
  const int n = 9000;
  for (int i = 0; i < n; ++i)
    big += "<DTE version=\"1.0\">\n<Documento ID=\"F" + QByteArray::number(i) +
           "T33\">\n<NmbItem>Caf\xE9</NmbItem>\n</Documento>\n<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n"
           "<SignatureValue>\n" + firma + "\n</SignatureValue>\n</Signature></DTE>\n";
  big += "</SetDTE></EnvioDTE>";
  ASSERT_GT(big.size(), 10 * 1024 * 1024);
  QTemporaryDir dir;
  test::writeFile(dir.filePath(QStringLiteral("grande.xml")), big);
  for (auto doc : {TXMLDocument::LoadFromXML(big), TXMLDocument::LoadFromFile(dir.filePath(QStringLiteral("grande.xml")))}) {
    auto set = doc->DocumentElement()->ChildNodes().Nodes(QStringLiteral("SetDTE"));
    ASSERT_EQ(set->ChildNodes().Count(), n);
    auto last = set->ChildNodes().Nodes(n - 1)->ChildNodes().FindNode(QStringLiteral("Documento"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Attribute(QStringLiteral("ID")), QStringLiteral("F%1T33").arg(n - 1));
    EXPECT_EQ(last->ChildNodes().FindNode(QStringLiteral("NmbItem"))->Text(), QString::fromUtf8("Café"));
  }

  // Past the limit: refused by size, before parsing.
  QByteArray huge(kMaxXMLDocumentSize + 1, ' ');
  huge.replace(0, 3, "<a>");
  const QString reason = ParseError(huge);
  EXPECT_TRUE(reason.contains(QStringLiteral("supera el máximo de 64 MB"))) << reason.toStdString();
}

TEST(XMLParseRules, TextsKeepOnlyWhatXmlCanHoldAndReadBack) {
  auto doc = TXMLDocument::LoadFromXML("<r><a/><b/></r>");
  auto root = doc->DocumentElement();
  const QString written = QString::fromUtf8("A") + QChar(0) + QString::fromUtf8("B\x01\x0B\tC\r\nñ€") +
                          QChar(0xFFFE) + QChar(0xD800) + QString::fromUtf8("𝄞");
  const QString kept = QString::fromUtf8("AB\tC\r\nñ€𝄞");
  root->ChildNodes().Nodes(QStringLiteral("a"))->SetText(written);
  root->SetAttribute(QStringLiteral("x"), written);
  doc->SetEncoding(QStringLiteral("ISO-8859-1"));
  const QByteArray saved = doc->SaveToXML();
  EXPECT_FALSE(saved.contains("&#0;"));
  EXPECT_FALSE(saved.contains("&#1;"));
  auto back = TXMLDocument::LoadFromXML(saved);
  // Tab, CR and LF are written as references where a parser would otherwise normalise them.
  EXPECT_EQ(back->DocumentElement()->ChildNodes().Nodes(QStringLiteral("a"))->Text(), kept);
  EXPECT_EQ(back->DocumentElement()->Attribute(QStringLiteral("x")), kept);
  EXPECT_EQ(XMLText(written), kept);
  EXPECT_EQ(XMLText(kept), kept);
}
