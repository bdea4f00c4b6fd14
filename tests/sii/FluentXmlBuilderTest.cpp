/*
 * Tests of the fluent XML builder. It keeps one active node: AddChild makes the new element
 * active, AddSibling adds beside it, Mark and Return push and pop a saved position, and Anchor
 * copies the active node out. Values are written without the locale. A node from another document
 * is copied in, while one of the same document is moved.
 */
#include "sii/FluentXmlBuilder.h"

#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vorelin;

namespace {

// Cuts at "?>" plus the newline after it, so tests compare the bare elements without the XML
// declaration.
QByteArray Markup(xmlDoc* doc) {
  QByteArray bytes = XMLToBytes(doc, kXMLMetodoNormal);
  return bytes.mid(bytes.indexOf("?>") + 3).trimmed();
}

QString Name(xmlNode* n) {
  return n ? QString::fromUtf8(reinterpret_cast<const char*>(n->name)) : QString();
}

TEST(FluentXmlBuilderTest, FreshBuilderAndTheDocumentElement) {
  auto b = NewFluentXmlBuilder();
  // A non-null sentinel, so the check proves Anchor wrote null for a fresh builder's active node.
  xmlNode* anchor = reinterpret_cast<xmlNode*>(1);
  b->Anchor(anchor);
  EXPECT_EQ(anchor, nullptr);
  try {
    // With nothing added yet the builder is at the root level and has no parent to place a sibling
    // under.
    b->AddSibling(QStringLiteral("B"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Cannot access a parent at the root level"));
  }
  b->AddChild(QStringLiteral("A")).Anchor(anchor);
  EXPECT_EQ(anchor, xmlDocGetRootElement(b->GetXmlDoc()));
  try {
    b->AddSibling(QStringLiteral("B"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Cannot create a parent at the document element level"));
  }
  EXPECT_EQ(Markup(b->GetXmlDoc()), "<A/>");
}

TEST(FluentXmlBuilderTest, MarkAndReturn) {
  auto b = NewFluentXmlBuilder();
  // On a fresh builder Mark pushes the document node.
  b->Mark().Return();
  xmlNode* active = nullptr;
  b->Anchor(active);
  // Mark then Return on a fresh builder restores the document node itself, seen here as an xmlNode
  // pointer.
  EXPECT_EQ(active, reinterpret_cast<xmlNode*>(b->GetXmlDoc()));

  auto c = NewFluentXmlBuilder();
  xmlNode* root = nullptr;
  c->AddChild(QStringLiteral("R")).AddChild(QStringLiteral("M")).Anchor(root);
  // X and Y land under M; Return goes back to M, which was active at Mark, so the later sibling N
  // lands after M.
  c->Mark().AddChild(QStringLiteral("X")).AddSibling(QStringLiteral("Y")).Return().Anchor(active);
  EXPECT_EQ(active, root);
  c->AddSibling(QStringLiteral("N"));
  EXPECT_EQ(Markup(c->GetXmlDoc()), "<R><M><X/><Y/></M><N/></R>");

  // The single mark was popped already, so this Return throws and leaves N active.
  try {
    c->Return();
    FAIL();
  } catch (const EArgumentOutOfRangeException&) {
  }
  xmlNode* after = nullptr;
  c->Anchor(after);
  EXPECT_EQ(Name(after), QStringLiteral("N"));
}

TEST(FluentXmlBuilderTest, ValuesAreWrittenWithoutTheLocale) {
  struct TCase {
    TXMLValue value;
    // Doubles come out in plain notation with no exponent: 1e20 as all its digits, 1.5e-7 as
    // 0.00000015. Booleans come out as 1 and 0.
    const char* text;
  } cases[] = {
      {19.0, "19"},
      {12.5, "12.5"},
      {0.1 + 0.2, "0.3"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},
      {-2.25, "-2.25"},
      {Currency::fromString(std::string_view("1234.5")), "1234.5"},
      {Currency::fromInt(10), "10"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {int64_t(5000000000), "5000000000"},
      {33, "33"},
      {true, "1"},
      {false, "0"},
      {QDate(2024, 3, 7), "2024-03-07"},
      {QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1)), "2024-03-07T09:05:01"},
      {QVariant(19.0), "19"},
      {QVariant(qlonglong(7)), "7"},
      {QStringLiteral("a<b & c>d"), "a&lt;b &amp; c&gt;d"},
  };
  // A locale with "," as decimal separator changes nothing.
  const QLocale saved;
  // This locale uses a decimal comma. The EXPECTs do not abort the test, so the default is always
  // restored below.
  QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Chile));
  for (const TCase& c : cases) {
    auto b = NewFluentXmlBuilder();
    b->AddChild(QStringLiteral("V"), c.value);
    EXPECT_EQ(Markup(b->GetXmlDoc()), QByteArray("<V>") + c.text + "</V>") << c.text;
  }
  QLocale::setDefault(saved);
}

TEST(FluentXmlBuilderTest, SiblingNodesCommentsAndRootAttributes) {
  auto other = NewFluentXmlBuilder();
  other->AddChild(QStringLiteral("CAF")).SetAttrib(QStringLiteral("version"), QStringLiteral("1.0"));
  other->AddChild(QStringLiteral("DA"), QStringLiteral("x"));
  xmlNode* foreign = xmlDocGetRootElement(other->GetXmlDoc());

  auto b = NewFluentXmlBuilder();
  b->AddChild(QStringLiteral("EnvioDTE"));
  SetRootAttributes(*b, QStringLiteral("http://www.sii.cl/SiiDte EnvioDTE_v10.xsd"));
  b->AddComment(QStringLiteral("c")).AddProcessingInstruction(QStringLiteral("pi"), QStringLiteral("d"));
  // The CAF from the other builder is copied into this document, and the copy becomes the active
  // node.
  b->AddChild(QStringLiteral("A")).AddSibling(foreign);
  xmlNode* active = nullptr;
  b->Anchor(active);
  EXPECT_NE(active, foreign);
  EXPECT_EQ(active->doc, b->GetXmlDoc());
  // The given node stays where it was.
  EXPECT_EQ(xmlDocGetRootElement(other->GetXmlDoc()), foreign);
  EXPECT_EQ(Markup(other->GetXmlDoc()), "<CAF version=\"1.0\"><DA>x</DA></CAF>");

  EXPECT_EQ(Markup(b->GetXmlDoc()),
            "<EnvioDTE version=\"1.0\" xsi:schemaLocation=\"http://www.sii.cl/SiiDte EnvioDTE_v10.xsd\" "
            "xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:sig=\"http://www.w3.org/2000/09/xmldsig#\"><!--c--><?pi d?><A/>"
            "<CAF version=\"1.0\"><DA>x</DA></CAF></EnvioDTE>");

  // A node of the same document is moved.
  xmlNode* a = xmlFirstElementChild(xmlDocGetRootElement(b->GetXmlDoc()));
  // Z goes under the copied CAF, which is active. The same-document A element is then moved after
  // Z, out of the root.
  b->AddChild(QStringLiteral("Z")).AddSibling(a);
  EXPECT_TRUE(Markup(b->GetXmlDoc()).endsWith("<CAF version=\"1.0\"><DA>x</DA><Z/><A/></CAF></EnvioDTE>"));
  // Nor into itself.
  xmlNode* caf = a->parent;
  // W sits inside the CAF, so placing the CAF beside W would nest it in itself.
  b->AddChild(QStringLiteral("W"));
  EXPECT_THROW(b->AddSibling(caf), EXMLError);
}

}  // namespace
