// The XML document layer: loading rules, lookups, text rules, collections and lifetimes.
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLErrors.h"

#include "support/TestEnv.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorelin;

namespace {

// Parses an in-memory literal. The shared_ptr it returns is what the lifetime test relies on.
std::shared_ptr<TXMLDocument> load(const char* xml) {
  return TXMLDocument::LoadFromXML(QByteArray(xml));
}

// Returns the parse error's message, or "<no error>" when loading succeeds, so an unexpected
// success fails as a readable mismatch.
QString parseErrorOf(const QByteArray& xml) {
  try {
    TXMLDocument::LoadFromXML(xml);
  } catch (const EDOMParseError& e) {
    return e.message();
  }
  return QStringLiteral("<no error>");
}

// A binding class of the test's own, to see registration at work.
class TMarked : public TXMLNode {};

// Collection of the host's "it" children. Insert exposes NewItem and wraps the new node through
// Handle as an IXMLNodePtr.
class TList : public TXMLNodeCollection {
 public:
  TList(TXMLNode* host) : TXMLNodeCollection(host, QByteArrayLiteral("it"), nullptr) {}
  IXMLNodePtr Insert(int index) { return Handle(static_cast<IXMLNode*>(NewItem(index))); }
};

// AfterConstruction creates FItems, so every THost built through CreateXMLNode<THost> has its list
// ready.
class THost : public TXMLNode {
 public:
  std::unique_ptr<TList> FItems;

 protected:
  void AfterConstruction() override { FItems = std::make_unique<TList>(this); }
};

// The message has three lines: a reason, "Line: N", and the start of the offending line, cut to 40
// characters.
TEST(XMLDocument, ParseErrorsNameReasonLineAndSource) {
  const QString msg = parseErrorOf("<a>\n<b>0123456789012345678901234567890123456789XYZ</a>\n");
  const QStringList parts = msg.split(QLatin1Char('\n'));
  ASSERT_EQ(parts.size(), 3) << msg.toStdString();
  EXPECT_FALSE(parts[0].isEmpty());
  EXPECT_EQ(parts[1], QStringLiteral("Line: 2"));
  // "<b>" plus 37 digits makes the 40 characters kept.
  EXPECT_EQ(parts[2], QStringLiteral("<b>0123456789012345678901234567890123456"));

  // Empty input, an empty file name and a missing file all raise EDOMParseError.
  EXPECT_TRUE(parseErrorOf("").startsWith(QStringLiteral("Document is empty")))
      << parseErrorOf("").toStdString();
  EXPECT_THROW(TXMLDocument::LoadFromFile(QString()), EDOMParseError);
  EXPECT_THROW(TXMLDocument::LoadFromFile(QStringLiteral("/nonexistent/dte.xml")), EDOMParseError);
}

TEST(XMLDocument, OutsideInputLoadsNothingFromOutside) {
  QTemporaryDir dir;
  const QString secret = dir.filePath(QStringLiteral("secret.txt"));
  // The file's content must not show up anywhere in the error, which proves the entity was never
  // read.
  test::writeFile(secret, "TOP-SECRET");
  const QByteArray xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\" [\n"
      "<!ENTITY e SYSTEM \"file://" +
      secret.toUtf8() + "\">]>\n<a><b>&e;</b><c>x&amp;y</c></a>";
  // Refused at the declaration, before the subset or anything it names is read.
  const QString msg = parseErrorOf(xml);
  EXPECT_TRUE(msg.startsWith(QString::fromUtf8("El documento XML contiene una declaración DOCTYPE"))) << msg.toStdString();
  EXPECT_TRUE(msg.contains(QStringLiteral("Line: 2"))) << msg.toStdString();
  EXPECT_FALSE(msg.contains(QStringLiteral("TOP-SECRET")));
  // Predefined entities and character references are no DTD: they read as their characters.
  auto doc = load("<a><c>x&amp;y&#233;</c></a>");
  // &amp; and &#233; are built-in forms, so they are accepted and read as their characters.
  EXPECT_EQ(doc->DocumentElement()->ChildNodes().Nodes(QStringLiteral("c"))->Text(), QString::fromUtf8("x&yé"));
}

TEST(XMLDocument, BlankTextIsDroppedOnLoad) {
  // Whitespace-only text nodes are removed on load, so a has three children, b is left with no
  // text, and CDATA is kept even when blank. Text with anything else keeps its spaces.
  auto doc = load("<a>\n  <b>   </b>\r\n\t<c><![CDATA[  ]]></c> <d> x </d></a>");
  auto a = doc->DocumentElement();
  EXPECT_EQ(a->ChildNodes().Count(), 3);
  EXPECT_EQ(a->ChildNodes().Nodes(QStringLiteral("b"))->Text(), QString());
  EXPECT_FALSE(a->ChildNodes().Nodes(QStringLiteral("b"))->NodeValue().has_value());
  EXPECT_EQ(a->ChildNodes().Nodes(QStringLiteral("c"))->Text(), QStringLiteral("  "));
  EXPECT_EQ(a->ChildNodes().Nodes(QStringLiteral("d"))->Text(), QStringLiteral(" x "));
}

// Lookups by local name match the parent's namespace URI, compared case-insensitively in ASCII.
TEST(XMLDocument, ChildLookupFollowsTheParentsNamespace) {
  auto doc = load(
      "<p:r xmlns:p=\"urn:Vorelin:A\" xmlns:q=\"urn:other\">"
      "<q:x>other</q:x><y xmlns=\"URN:VORELIN:a\">same</y></p:r>");
  auto r = doc->DocumentElement();
  auto kids = r->ChildNodes();
  // A namespace differing only in ASCII case is the same namespace.
  EXPECT_EQ(kids.Nodes(QStringLiteral("y"))->Text(), QStringLiteral("same"));
  // FindNode only looks, so the q:x of another namespace gives null.
  EXPECT_EQ(kids.FindNode(QStringLiteral("x")), nullptr);
  // The x of another namespace is not the member: a new one is appended with the parent's prefix.
  auto x = kids.Nodes(QStringLiteral("x"));
  EXPECT_EQ(x->NodeName(), QStringLiteral("p:x"));
  EXPECT_EQ(kids.Last()->XML(), QByteArray("<p:x/>"));
  // A second lookup returns the same wrapper, not a new one.
  EXPECT_EQ(kids.Nodes(QStringLiteral("x")), x);  // found again, same wrapper
  // Three children: q:x, y and the new p:x.
  EXPECT_EQ(r->ChildNodes().Count(), 3);
}

// An undeclared ds: prefix is taken as the XML-DSig namespace. The new element declares xmlns:ds
// itself, so the saved text parses again.
TEST(XMLDocument, UndeclaredDsPrefixMeansXmlDsig) {
  auto doc = load("<DTE xmlns=\"http://www.sii.cl/SiiDte\"><Documento/></DTE>");
  auto root = doc->DocumentElement();
  auto sig = root->ChildNodes().Nodes(QStringLiteral("ds:Signature"));
  EXPECT_EQ(sig->NamespaceURI(), QStringLiteral("http://www.w3.org/2000/09/xmldsig#"));
  EXPECT_EQ(sig->XML(), QByteArray("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"/>"));
  EXPECT_EQ(root->ChildNodes().Nodes(QStringLiteral("ds:Signature")), sig);
  // A repeated lookup finds that element, so only Documento and Signature are present.
  EXPECT_EQ(root->ChildNodes().Count(), 2);
  // The saved document is namespace-well-formed: it parses again with the element in XML-DSig.
  auto again = TXMLDocument::LoadFromXML(doc->SaveToXML());
  EXPECT_NE(again->DocumentElement()->ChildNodes().FindNode(
                QStringLiteral("Signature"), QStringLiteral("http://www.w3.org/2000/09/xmldsig#")),
            nullptr);

  // An existing signature in the default XML-DSig namespace is the one found.
  auto signedDoc = load(
      "<DTE xmlns=\"http://www.sii.cl/SiiDte\"><Documento/>"
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature></DTE>");
  auto sroot = signedDoc->DocumentElement();
  // An existing Signature in the default XML-DSig namespace is found by ds:Signature and nothing
  // is added. Its one child is SignedInfo.
  EXPECT_EQ(sroot->ChildNodes().Nodes(QStringLiteral("ds:Signature"))->ChildNodes().Count(), 1);
  EXPECT_EQ(sroot->ChildNodes().Count(), 2);
}

// Text reads a single text or CDATA child. Mixed text and comment content throws, and SetText on
// an element with element children throws.
TEST(XMLDocument, TextRules) {
  auto doc = load("<a><t>x</t><c><![CDATA[<y>]]></c><m>x<!-- n --></m><e><k/></e><z/></a>");
  auto kids = doc->DocumentElement()->ChildNodes();
  EXPECT_EQ(kids.Nodes(QStringLiteral("t"))->Text(), QStringLiteral("x"));
  EXPECT_EQ(kids.Nodes(QStringLiteral("c"))->Text(), QStringLiteral("<y>"));
  try {
    kids.Nodes(QStringLiteral("m"))->Text();
    FAIL();
  } catch (const EXMLDocError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Element \"m\" does not contain a single text node"));
  }
  EXPECT_THROW(kids.Nodes(QStringLiteral("e"))->SetText(QStringLiteral("v")), EXMLDocError);
  // The failed SetText left k in place.
  EXPECT_EQ(kids.Nodes(QStringLiteral("e"))->ChildNodes().Count(), 1);  // children left in place
  auto z = kids.Nodes(QStringLiteral("z"));
  EXPECT_FALSE(z->HasChildNodes());
  EXPECT_EQ(z->Text(), QString());
  // Reading the text of an empty element adds an empty text node to it.
  EXPECT_TRUE(z->HasChildNodes());  // a read gives the empty element its text node
  z->SetText(QStringLiteral("a<b&c"));
  // SetText escapes < and & when saved.
  EXPECT_EQ(z->XML(), QByteArray("<z>a&lt;b&amp;c</z>"));
}

TEST(XMLDocument, AttributeRules) {
  auto doc = load("<a xmlns:x=\"urn:x\" x:ID=\"7\" version=\"1.0\"/>");
  auto a = doc->DocumentElement();
  // Lookup by local name ignores the attribute's prefix, so ID and x:ID both find x:ID.
  EXPECT_EQ(a->Attribute(QStringLiteral("ID")), QStringLiteral("7"));
  EXPECT_EQ(a->Attribute(QStringLiteral("x:ID")), QStringLiteral("7"));
  EXPECT_EQ(a->Attribute(QStringLiteral("missing")), QString());
  // Reading a missing attribute adds it with an empty value.
  EXPECT_TRUE(a->HasAttribute(QStringLiteral("missing")));  // added, empty
  a->SetAttribute(QStringLiteral("missing"), QStringLiteral("\"&<"));
  EXPECT_EQ(a->Attribute(QStringLiteral("missing")), QStringLiteral("\"&<"));
  // An empty string keeps the attribute, while std::nullopt removes it.
  a->SetAttribute(QStringLiteral("version"), QString());
  EXPECT_TRUE(a->HasAttribute(QStringLiteral("version")));
  a->SetAttribute(QStringLiteral("version"), std::nullopt);
  EXPECT_FALSE(a->HasAttribute(QStringLiteral("version")));
  // Count is 2, x:ID and missing: version was removed and the xmlns:x declaration is not counted.
  EXPECT_EQ(a->AttributeNodes().Count(), 2);
}

TEST(XMLDocument, RegistrationAndDocBinding) {
  auto doc = TXMLDocument::Create();
  // On an empty document, GetDocBinding creates the root element in the given namespace.
  auto root = doc->GetDocBinding(QStringLiteral("r"), &CreateXMLNode<THost>, QStringLiteral("urn:vorelin"));
  ASSERT_NE(dynamic_cast<THost*>(root.get()), nullptr);
  EXPECT_EQ(doc->SaveToXML(),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r xmlns=\"urn:vorelin\"/>\n"));
  root->RegisterChildNode(QStringLiteral("k"), &CreateXMLNode<THost>);
  // A second registration for the same name replaces the first.
  root->RegisterChildNode(QStringLiteral("k"), &CreateXMLNode<TMarked>);  // replaces
  root->RegisterChildNode(QStringLiteral("o"), &CreateXMLNode<TMarked>, QStringLiteral("urn:elsewhere"));
  EXPECT_NE(dynamic_cast<TMarked*>(root->ChildNodes().Nodes(QStringLiteral("k")).get()), nullptr);
  // o was registered for urn:elsewhere, but Nodes creates it in the parent's namespace, so that
  // registration does not apply.
  EXPECT_EQ(dynamic_cast<TMarked*>(root->ChildNodes().Nodes(QStringLiteral("o")).get()), nullptr);

  // The document element is bound only with the right name and namespace (case aside).
  auto upper = load("<R:r xmlns:R=\"URN:VORELIN\"/>");
  EXPECT_NE(
      dynamic_cast<THost*>(
          upper->GetDocBinding(QStringLiteral("r"), &CreateXMLNode<THost>, QStringLiteral("urn:vorelin"))
              .get()),
      nullptr);
  // A different namespace gives no THost binding.
  auto other = load("<r xmlns=\"urn:other\"/>");
  EXPECT_EQ(
      dynamic_cast<THost*>(
          other->GetDocBinding(QStringLiteral("r"), &CreateXMLNode<THost>, QStringLiteral("urn:vorelin"))
              .get()),
      nullptr);
  // An empty namespace binds the root whatever namespace it is in.
  auto any = load("<r xmlns=\"urn:other\"/>");
  EXPECT_NE(
      dynamic_cast<THost*>(any->GetDocBinding(QStringLiteral("r"), &CreateXMLNode<THost>, QString()).get()),
      nullptr);
  // IntfCast throws when the node is not a THost.
  EXPECT_THROW(IntfCast<THost>(other->DocumentElement()), EIntfCastError);
}

TEST(XMLDocument, CollectionsCountTheirItemsAndPlaceNewOnes) {
  auto doc = load("<h><a/><it>1</it><b/><it>2</it></h>");
  auto host = IntfCast<THost>(doc->GetDocBinding(QStringLiteral("h"), &CreateXMLNode<THost>, QString()));
  TList& list = *host->FItems;
  // Only children named "it" count: a and b are skipped, so index 1 is the second it.
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Nodes(1)->Text(), QStringLiteral("2"));
  try {
    list.Nodes(2);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("List index out of bounds (2)"));
  }
  // Insert indexes count all the host's children, and 0 places the item first.
  list.Insert(0)->SetText(QStringLiteral("0"));
  EXPECT_EQ(host->ChildNodes().First()->Text(), QStringLiteral("0"));
  EXPECT_EQ(list.Nodes(0)->Text(), QStringLiteral("0"));
  // -1 appends. By then the host has six children ("0", a, "1", b, "2", "3"), so -2 and 7 throw
  // and 6 appends.
  list.Insert(-1)->SetText(QStringLiteral("3"));
  EXPECT_EQ(host->ChildNodes().Last()->Text(), QStringLiteral("3"));
  EXPECT_THROW(list.Insert(-2), EListError);
  EXPECT_THROW(list.Insert(7), EListError);      // above the number of children
  list.Insert(6)->SetText(QStringLiteral("4"));  // equal to it: appended
  EXPECT_EQ(list.Count(), 5);
  auto two = list.Nodes(2);
  // Remove returns the item's index, or -1 when it is no longer in the list.
  EXPECT_EQ(list.Remove(two), 2);
  EXPECT_EQ(list.Remove(two), -1);
  EXPECT_EQ(two->Text(), QStringLiteral("2"));  // a removed node stays usable
  list.Delete(0);
  EXPECT_EQ(list.Count(), 3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear removes only the it items; a and b remain.
  EXPECT_EQ(host->XML(), QByteArray("<h><a/><b/></h>"));
}

// The node handle keeps the whole document alive after the document pointer goes out of scope.
TEST(XMLDocument, NodeHandlesKeepTheDocumentAlive) {
  IXMLNodePtr leaf;
  {
    auto doc = load("<a><b><c>deep</c></b></a>");
    leaf = doc->DocumentElement()
               ->ChildNodes()
               .Nodes(QStringLiteral("b"))
               ->ChildNodes()
               .Nodes(QStringLiteral("c"));
  }
  EXPECT_EQ(leaf->Text(), QStringLiteral("deep"));
  EXPECT_EQ(leaf->ParentNode()->ParentNode()->NodeName(), QStringLiteral("a"));
  // The node still reaches its owner document, which saves with the text once.
  EXPECT_EQ(leaf->OwnerDocument()->SaveToXML().count("deep"), 1);
}

// The encoding declared on load is kept on save. A character it cannot encode is written as a
// character reference, and nothing is indented.
TEST(XMLDocument, SavingKeepsEncodingAndNeverIndents) {
  auto doc =
      TXMLDocument::LoadFromXML(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a><b>\xD1"
                                           "and\xFA"
                                           "</b></a>"));
  EXPECT_EQ(doc->Encoding(), QStringLiteral("ISO-8859-1"));
  auto b = doc->DocumentElement()->ChildNodes().Nodes(QStringLiteral("b"));
  EXPECT_EQ(b->Text(), QString::fromUtf8("Ñandú"));
  doc->DocumentElement()->ChildNodes().Nodes(QStringLiteral("c"))->SetText(QString::fromUtf8("€"));
  EXPECT_EQ(doc->SaveToXML(), QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a><b>\xD1"
                                         "and\xFA"
                                         "</b><c>&#8364;</c></a>\n"));
}

// The buffer is positioned at its end. Loading still reads the whole document, so the stream is
// read from its start.
TEST(XMLDocument, StreamsAreReadFromTheStart) {
  QByteArray data("<a>1</a>");
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  buffer.seek(data.size());
  EXPECT_EQ(TXMLDocument::LoadFromStream(buffer)->DocumentElement()->Text(), QStringLiteral("1"));
}

}  // namespace
