// Texts through the XML helpers: what XML cannot hold is dropped so the file reads back,
// Unicode text is parsed as the text it is, and refused documents say why.
#include "core/XMLUtils.h"

#include "support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorelin;

namespace {

xmlNode* RootOf(const TXmlDocPtr& doc) {
  return xmlDocGetRootElement(doc.get());
}

}  // namespace

TEST(XMLUtilsText, NulAndCharactersOutsideLatin1AreWrittenSoTheFileReadsBack) {
  struct TCase {
    const char* Name;
    QString Written;
    QString Read;
  };
  const QString nul(QChar(0));
  const TCase cases[] = {
      {"NUL inside", QStringLiteral("Giro") + nul + QStringLiteral("Comercial"), QStringLiteral("GiroComercial")},
      {"NUL only", nul, QString()},
      {"other controls", QString::fromUtf8("a\x01\x08\x0B\x0C\x1F") + QStringLiteral("b"), QStringLiteral("ab")},
      {"outside Latin-1", QString::fromUtf8("Łódź € 𝄞 ñandú"), QString::fromUtf8("Łódź € 𝄞 ñandú")},
      {"markup and NUL", QStringLiteral("a<b") + nul + QStringLiteral("&c"), QStringLiteral("a<b&c")},
      {"noncharacters and lone surrogates", QString(QChar(0xFFFF)) + QChar(0xDC00) + QStringLiteral("x"),
       QStringLiteral("x")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXmlDocPtr doc = NewXMLDocument();
    xmlNode* root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "DTE", nullptr);
    xmlDocSetRootElement(doc.get(), root);
    SetNodeTextEscaped(AddChildElement(root, "RznSoc"), c.Written);
    SetNodeAttribute(root, "ID", c.Written);
    const QByteArray bytes = XMLToBytes(doc.get(), kXMLMetodoNormal);
    EXPECT_FALSE(bytes.contains("&#0;")) << bytes.toStdString();
    QString error;
    TXmlDocPtr back = LoadXMLFromBytes(bytes, &error);
    ASSERT_TRUE(back) << error.toStdString() << "\n" << bytes.toStdString();
    EXPECT_EQ(SelectNodeText(RootOf(back), "RznSoc", nullptr), c.Read);
    xmlChar* id = xmlGetProp(RootOf(back), BAD_CAST "ID");
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(id)), c.Read);
    xmlFree(id);
    // The independent parser reads the file too.
    QTemporaryDir dir;
    test::writeFile(dir.filePath("t.xml"), bytes);
    const auto lint = test::runCommand("xmllint", {"--noout", dir.filePath("t.xml")});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
  }
}

TEST(XMLUtilsText, UnicodeTextIsParsedAsItIsWhateverItsDeclarationSays) {
  const QString text = QString::fromUtf8(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DTE><RznSoc>Ñuñoa € Łódź 𝄞</RznSoc></DTE>");
  TXmlDocPtr doc;
  LoadXMLFromString(doc, text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(SelectNodeText(RootOf(doc), "RznSoc", nullptr), QString::fromUtf8("Ñuñoa € Łódź 𝄞"));
  // Written in ISO-8859-1 it keeps every character (those outside as references).
  TXmlDocPtr again = LoadXMLFromBytes(XMLToBytes(doc.get(), kXMLMetodoNormal));
  ASSERT_TRUE(again);
  EXPECT_EQ(SelectNodeText(RootOf(again), "RznSoc", nullptr), QString::fromUtf8("Ñuñoa € Łódź 𝄞"));
  // A declaration naming UTF-16 is no obstacle either: the text is Unicode already.
  LoadXMLFromString(doc, QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>ü</a>"));
  EXPECT_EQ(NodeText(RootOf(doc)), QString::fromUtf8("ü"));
  EXPECT_THROW(LoadXMLFromString(doc, QStringLiteral("<!DOCTYPE a><a/>")), EXMLError);
}

TEST(XMLUtilsText, RefusedDocumentsSayWhyAndLargeFilesAreNotRead) {
  QTemporaryDir dir;
  // A file past the limit is refused by its size: it is never taken into memory.
  const QString huge = dir.filePath("grande.xml");
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<a>");
    ASSERT_TRUE(f.resize(65LL * 1024 * 1024));
  }
  TXmlDocPtr doc;
  QString error;
  LoadXMLFromFile(doc, huge, false, &error);
  EXPECT_FALSE(doc);
  EXPECT_TRUE(error.contains(QString::fromUtf8("supera el máximo de 64 MB"))) << error.toStdString();

  struct TCase {
    const char* Name;
    QByteArray Xml;
    const char* Reason;
  };
  const TCase cases[] = {
      {"DOCTYPE", "<?xml version=\"1.0\"?>\n<!DOCTYPE DTE><DTE/>", "no se lee (línea 2)"},
      {"NUL byte", QByteArray("<DTE>a\0b</DTE>", 14), "línea 1"},
      {"truncated", "<DTE><Documento>", "línea 1"},
      {"empty", "", "empty"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    error.clear();
    QBuffer stream;
    stream.setData(c.Xml);
    stream.open(QIODevice::ReadOnly);
    EXPECT_FALSE(LoadXMLFromStream(stream, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.Reason))) << error.toStdString();
  }
}
