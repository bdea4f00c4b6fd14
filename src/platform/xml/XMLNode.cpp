/*
 * Implements node wrappers, child and attribute lookups, live node lists and typed item
 * collections over libxml2 nodes. Lookups by tag go through resolveTag and matches. Typed getters
 * go through FindOrCreateChild, FindOrCreateAttr and TextChild, so reading a missing member adds
 * it to the tree, and reading an element whose content is not one text node throws. Every
 * insertion or removal made here bumps the parent wrapper's FChildGeneration through
 * childrenChanged, and a collection rebuilds its cached item list only when that counter has
 * moved. Removals are unlinked through TXMLDocument::Detach and are never freed here.
 */
#include "platform/xml/XMLNode.h"

#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLErrors.h"
#include "platform/xml/XMLInternal.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XMLValue.h"

#include <new>

namespace vorelin {

using namespace xmlinternal;

void ThrowIntfCastError() {
  throw EIntfCastError();
}

namespace xmlinternal {

bool asciiEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

QString qualifiedName(const xmlNode* node) {
  // Only elements and attributes get a prefix. A default namespace, which has a null prefix, gives
  // the bare local name.
  if (node->ns && node->ns->prefix && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE))
    return toQString(node->ns->prefix) + QLatin1Char(':') + toQString(node->name);
  return toQString(node->name);
}

TTagMatch resolveTag(xmlNode* parent, const char* tag) {
  TTagMatch m;
  const std::string_view t(tag);
  const size_t colon = t.find(':');
  // An unprefixed tag takes the parent's namespace, so under a parent in namespace A, "Item"
  // matches only an Item that is also in A. A parent with no namespace matches an Item in any
  // namespace.
  if (colon == std::string_view::npos) {
    m.local = t;
    m.ns = parent->ns;
    m.anyNamespace = parent->ns == nullptr;
    return m;
  }
  m.prefix = t.substr(0, colon);
  m.local = t.substr(colon + 1);
  const std::string prefix(m.prefix);
  // xmlSearchNs looks for the prefix's declaration on the parent and each of its ancestors.
  m.ns = xmlSearchNs(parent->doc, parent, xstr(prefix.c_str()));
  if (m.ns) {
    m.href = cstr(m.ns->href);
  } else if (prefix == "ds") {
    // The signature prefix of the SII documents: an undeclared "ds" is XML-DSig.
    m.href = kXmlDsigNamespace;
  } else {
    m.unboundPrefix = true;
  }
  return m;
}

bool matches(const TTagMatch& m, const xmlNode* child) {
  if (child->type != XML_ELEMENT_NODE) return false;
  const char* name = cstr(child->name);
  // The local name must match exactly, case included.
  if (m.local.size() != std::strlen(name) || m.local.compare(name) != 0) return false;
  if (m.anyNamespace) return true;
  if (m.unboundPrefix) return false;
  // A declared prefix compares namespace URIs, so a child using another prefix bound to the same
  // URI also matches.
  if (m.ns) return sameNamespace(child->ns, m.ns);
  // For an undeclared "ds", any child whose namespace URI is XML-DSig matches, whatever prefix it
  // uses.
  return child->ns && child->ns->href && asciiEqualNoCase(cstr(child->ns->href), m.href);
}

void childrenChanged(xmlNode* parent) {
  // A parent with no wrapper is skipped, since no collection can be hosted on it.
  if (parent && (parent->type == XML_ELEMENT_NODE) && parent->_private)
    ++static_cast<TXMLNode*>(parent->_private)->FChildGeneration;
}

}  // namespace xmlinternal

namespace {

bool isText(const xmlNode* n) {
  return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
}

[[noreturn]] void throwNotSingleText(const xmlNode* element) {
  throw EXMLDocError(
      QStringLiteral("Element \"%1\" does not contain a single text node").arg(qualifiedName(element)));
}

// A name first matches an attribute's local name, whatever namespace that attribute has. A
// prefixed name also matches prefix plus local name; for example, "xml:lang" matches lang in the
// xml namespace. The first match in attribute order wins.
xmlAttr* findAttr(const xmlNode* node, const char* name) {
  const std::string_view n(name);
  const size_t colon = n.find(':');
  for (xmlAttr* a = node->properties; a; a = a->next) {
    const char* local = cstr(a->name);
    if (n == local) return a;
    if (colon != std::string_view::npos && a->ns && a->ns->prefix && n.substr(colon + 1) == local &&
        n.substr(0, colon) == cstr(a->ns->prefix))
      return a;
  }
  return nullptr;
}

// The value of an attribute as stored, without copying when it is one text node.
std::string_view attrValue(const xmlAttr* a, std::string& buffer) {
  if (!a->children) return {};
  // A single text child is returned as a view of its content, with no copy; the view lasts only
  // while that node is unchanged.
  if (a->children == a->last && a->children->type == XML_TEXT_NODE)
    return a->children->content ? std::string_view(cstr(a->children->content)) : std::string_view();
  // Several children, or entity references, are joined by xmlNodeGetContent and copied into the
  // caller's buffer, which must outlive the returned view.
  xmlChar* v = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
  buffer = v ? cstr(v) : "";
  xmlFree(v);
  return buffer;
}

void setAttrValue(xmlAttr* a, const QByteArray& value) {
  // The attribute's whole child list is replaced by one new text node, linked in by hand.
  if (a->children) xmlFreeNodeList(a->children);
  xmlNode* text = xmlNewDocText(a->doc, xstr(value.constData()));
  text->parent = reinterpret_cast<xmlNode*>(a);
  a->children = a->last = text;
}

std::string_view contentOf(const xmlNode* textNode) {
  return textNode->content ? std::string_view(cstr(textNode->content)) : std::string_view();
}

}  // namespace

// ---- lookups ----

xmlNode* TXMLNode::FindOrCreateChild(const char* tag) {
  const TTagMatch m = resolveTag(FNode, tag);
  // The first matching child in document order is the one used.
  for (xmlNode* c = FNode->children; c; c = c->next)
    if (matches(m, c)) return c;
  // Missing children are created, so even a read through an undeclared prefix that is not "ds"
  // fails here.
  if (m.unboundPrefix)
    throw EXMLDocError(
        QStringLiteral("Namespace prefix \"%1\" of \"%2\" is not declared")
            .arg(QString::fromUtf8(m.prefix.data(), qsizetype(m.prefix.size())), QString::fromUtf8(tag)));
  const std::string local(m.local);
  // The element is created without a namespace and given one only after it has been appended.
  xmlNode* el = xmlNewDocNode(FNode->doc, nullptr, xstr(local.c_str()), nullptr);
  if (!el) throw std::bad_alloc();
  xmlAddChild(FNode, el);
  if (m.ns) {
    // m.ns is the parent's namespace for an unprefixed tag, or the declared prefix's namespace
    // otherwise.
    xmlSetNs(el, m.ns);
  } else if (m.href) {
    const std::string prefix(m.prefix);
    // An undeclared "ds" is declared on the new element itself, with the XML-DSig URI.
    xmlSetNs(el, xmlNewNs(el, xstr(m.href), xstr(prefix.c_str())));
  }
  childrenChanged(FNode);
  return el;
}

xmlNode* TXMLNode::FindOrCreateAttr(const char* name) {
  if (xmlAttr* a = findAttr(FNode, name)) return reinterpret_cast<xmlNode*>(a);
  // A missing attribute is added with an empty value. The name is used exactly as given, with no
  // namespace.
  return reinterpret_cast<xmlNode*>(xmlNewProp(FNode, xstr(name), xstr("")));
}

xmlNode* TXMLNode::TextChild(xmlNode* element) {
  xmlNode* c = element->children;
  // An empty element gets an empty text node, so there is always a node to read or write.
  if (!c) {
    xmlNode* text = xmlNewDocText(element->doc, xstr(""));
    xmlAddChild(element, text);
    childrenChanged(element);
    return text;
  }
  // Exactly one text or CDATA child is accepted. Child elements, comments or several text nodes
  // throw instead.
  if (c == element->last && isText(c)) return c;
  throwNotSingleText(element);
}

TXMLNode* TXMLNode::WrapChild(xmlNode* child) {
  if (child->_private) return static_cast<TXMLNode*>(child->_private);
  TXMLNodeFactory factory = nullptr;
  if (child->type == XML_ELEMENT_NODE) {
    // Every registration is checked and the loop never breaks, so the last match wins. The tag may
    // equal the local name or the prefixed name, and the namespace is checked unless the
    // registration accepts any.
    for (const TRegistration& r : FRegistrations) {
      if (r.tag != cstr(child->name) &&
          !(child->ns && child->ns->prefix && r.tag == qualifiedName(child).toUtf8()))
        continue;
      if (!r.anyNamespace &&
          !(child->ns && child->ns->href && asciiEqualNoCase(cstr(child->ns->href), r.ns.constData())))
        continue;
      factory = r.factory;
    }
  }
  // The document takes ownership of the new wrapper, whether it came from a factory or is a plain
  // TXMLNode.
  return FDocument->Attach(factory ? factory() : new TXMLNode(), child);
}

TXMLNode* TXMLNode::ChildElement(const char* tag) {
  return WrapChild(FindOrCreateChild(tag));
}

std::shared_ptr<TXMLDocument> TXMLNode::DocumentOwner() const {
  // shared_from_this needs the document to be held by a shared_ptr, which every TXMLDocument
  // factory provides.
  return FDocument->shared_from_this();
}

void TXMLNode::RegisterChild(const QByteArray& tag, TXMLNodeFactory factory) {
  for (TRegistration& r : FRegistrations) {
    // An entry is found by tag and by whether the host has a namespace; re-registering replaces
    // only the factory.
    if (r.tag == tag && r.anyNamespace == (FNode->ns == nullptr)) {
      r.factory = factory;
      return;
    }
  }
  // The namespace stored is the host's URI at the time of registration.
  if (FNode->ns && FNode->ns->href)
    FRegistrations.push_back({tag, QByteArray(cstr(FNode->ns->href)), false, factory});
  else
    FRegistrations.push_back({tag, QByteArray(), true, factory});
}

void TXMLNode::RegisterChildNode(const QString& tag, TXMLNodeFactory factory, const QString& ns) {
  // An empty ns follows the host's own namespace rule, as in RegisterChild.
  if (ns.isEmpty()) {
    RegisterChild(tag.toUtf8(), factory);
    return;
  }
  const QByteArray t = tag.toUtf8(), n = ns.toUtf8();
  for (TRegistration& r : FRegistrations) {
    // Namespace URIs are compared ASCII case-insensitively, as in matching.
    if (r.tag == t && !r.anyNamespace && asciiEqualNoCase(r.ns.constData(), n.constData())) {
      r.factory = factory;
      return;
    }
  }
  FRegistrations.push_back({t, n, false, factory});
}

// ---- node identity ----

TNodeType TXMLNode::NodeType() const {
  switch (FNode->type) {
    case XML_ELEMENT_NODE:
      return TNodeType::Element;
    case XML_ATTRIBUTE_NODE:
      return TNodeType::Attribute;
    case XML_TEXT_NODE:
      return TNodeType::Text;
    case XML_CDATA_SECTION_NODE:
      return TNodeType::CData;
    case XML_ENTITY_REF_NODE:
      return TNodeType::EntityRef;
    case XML_PI_NODE:
      return TNodeType::ProcessingInstr;
    case XML_COMMENT_NODE:
      return TNodeType::Comment;
    default:
      return TNodeType::Other;
  }
}

QString TXMLNode::NodeName() const {
  switch (FNode->type) {
    case XML_TEXT_NODE:
      return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE:
      return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE:
      return QStringLiteral("#comment");
    default:
      // Elements and attributes get their qualified name; other nodes, such as processing
      // instructions, get their libxml2 name.
      return qualifiedName(FNode);
  }
}

QString TXMLNode::LocalName() const {
  return toQString(FNode->name);
}

QString TXMLNode::Prefix() const {
  return FNode->ns ? toQString(FNode->ns->prefix) : QString();
}

QString TXMLNode::NamespaceURI() const {
  return FNode->ns ? toQString(FNode->ns->href) : QString();
}

bool TXMLNode::IsTextElement() const {
  return FNode->type == XML_ELEMENT_NODE && FNode->children && FNode->children == FNode->last &&
         isText(FNode->children);
}

// ---- text and value ----

QString TXMLNode::Text() {
  if (FNode->type == XML_ELEMENT_NODE) {
    // Reading an element's text may add an empty text node, and it throws when the content is not
    // one text node.
    const std::string_view v = contentOf(TextChild(FNode));
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
  }
  if (FNode->type == XML_ATTRIBUTE_NODE) {
    std::string buffer;
    const std::string_view v = attrValue(reinterpret_cast<xmlAttr*>(FNode), buffer);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
  }
  const std::string_view v = contentOf(FNode);
  return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

void TXMLNode::SetText(const QString& value) {
  const QByteArray utf8 = XMLTextUtf8(value);
  if (FNode->type == XML_ELEMENT_NODE)
    xmlNodeSetContent(TextChild(FNode), xstr(utf8.constData()));
  else if (FNode->type == XML_ATTRIBUTE_NODE)
    setAttrValue(reinterpret_cast<xmlAttr*>(FNode), utf8);
  else
    xmlNodeSetContent(FNode, xstr(utf8.constData()));
}

std::optional<QString> TXMLNode::NodeValue() {
  QString text = Text();
  // Empty text is reported as having no value.
  if (text.isEmpty()) return std::nullopt;
  return text;
}

void TXMLNode::SetNodeValue(const QString& value) {
  SetText(value);
}

// ---- children and attributes ----

bool TXMLNode::HasChildNodes() const {
  return FNode->type == XML_ELEMENT_NODE && FNode->children;
}

TXMLNodeList TXMLNode::ChildNodes() {
  return TXMLNodeList(Handle(this), false);
}

TXMLNodeList TXMLNode::AttributeNodes() {
  return TXMLNodeList(Handle(this), true);
}

bool TXMLNode::HasAttribute(const QString& name) const {
  return FNode->type == XML_ELEMENT_NODE && findAttr(FNode, name.toUtf8().constData());
}

QString TXMLNode::Attribute(const QString& name) {
  return AttrText(name.toUtf8().constData());
}

void TXMLNode::SetAttribute(const QString& name, const std::optional<QString>& value) {
  if (FNode->type != XML_ELEMENT_NODE) throw EXMLDocError(QStringLiteral("Only elements have attributes"));
  const QByteArray n = name.toUtf8();
  if (!value) {
    // A null value removes the attribute; an absent attribute is left as it is.
    if (xmlAttr* a = findAttr(FNode, n.constData())) FDocument->Detach(reinterpret_cast<xmlNode*>(a));
    return;
  }
  SetAttrText(n.constData(), *value);
}

IXMLNodePtr TXMLNode::ParentNode() {
  xmlNode* p = FNode->parent;
  // The document node is never returned as a parent, so the root reports none.
  if (!p || p->type == XML_DOCUMENT_NODE) return nullptr;
  return Handle(static_cast<IXMLNode*>(FDocument->Wrap(p)));
}

std::shared_ptr<TXMLDocument> TXMLNode::OwnerDocument() {
  return DocumentOwner();
}

QByteArray TXMLNode::XML() const {
  xmlBuffer* buf = xmlBufferCreate();
  if (!buf) throw std::bad_alloc();
  // Grown by doubling, not by exactly each write (which is quadratic on large nodes).
  xmlBufferSetAllocationScheme(buf, XML_BUFFER_ALLOC_DOUBLEIT);
  // Level 0 and format 0 dump the node and its whole subtree without indentation.
  xmlNodeDump(buf, FNode->doc, FNode, 0, 0);
  QByteArray out(cstr(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return out;
}

// ---- member access ----

QString TXMLNode::ChildText(const char* tag) {
  // A missing child is created, so a read can add both an element and its empty text node.
  const std::string_view v = contentOf(TextChild(FindOrCreateChild(tag)));
  return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

QString TXMLNode::ChildString(const char* tag) {
  const std::string_view v = contentOf(TextChild(FindOrCreateChild(tag)));
  return xmlvalue::ToOleStr(v, v.empty());
}

std::uint32_t TXMLNode::ChildUInt32(const char* tag) {
  const std::string_view v = contentOf(TextChild(FindOrCreateChild(tag)));
  return xmlvalue::ToUInt32Low(v, v.empty());
}

std::int32_t TXMLNode::ChildInt32(const char* tag) {
  const std::string_view v = contentOf(TextChild(FindOrCreateChild(tag)));
  return xmlvalue::ToInt32(v, v.empty());
}

std::int64_t TXMLNode::ChildInt64(const char* tag) {
  const std::string_view v = contentOf(TextChild(FindOrCreateChild(tag)));
  return xmlvalue::ToInt64(v, v.empty());
}

double TXMLNode::ChildDouble(const char* tag) {
  const std::string_view v = contentOf(TextChild(FindOrCreateChild(tag)));
  // The double is parsed from the QString text, not from the raw bytes.
  return xmlvalue::ToDouble(QString::fromUtf8(v.data(), qsizetype(v.size())));
}

void TXMLNode::SetChildText(const char* tag, const QString& value) {
  xmlNode* el = FindOrCreateChild(tag);
  xmlNodeSetContent(TextChild(el), xstr(XMLTextUtf8(value).constData()));
}

void TXMLNode::SetChildInt64(const char* tag, std::int64_t value) {
  SetChildText(tag, xmlvalue::FromInt64(value));
}

QString TXMLNode::AttrText(const char* name) {
  std::string buffer;
  // Reading a missing attribute adds it with an empty value.
  const std::string_view v = attrValue(reinterpret_cast<xmlAttr*>(FindOrCreateAttr(name)), buffer);
  return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

QString TXMLNode::AttrString(const char* name) {
  std::string buffer;
  const std::string_view v = attrValue(reinterpret_cast<xmlAttr*>(FindOrCreateAttr(name)), buffer);
  return xmlvalue::ToOleStr(v, v.empty());
}

std::uint32_t TXMLNode::AttrUInt32(const char* name) {
  std::string buffer;
  const std::string_view v = attrValue(reinterpret_cast<xmlAttr*>(FindOrCreateAttr(name)), buffer);
  return xmlvalue::ToUInt32Low(v, v.empty());
}

std::int32_t TXMLNode::AttrInt32(const char* name) {
  std::string buffer;
  const std::string_view v = attrValue(reinterpret_cast<xmlAttr*>(FindOrCreateAttr(name)), buffer);
  return xmlvalue::ToInt32(v, v.empty());
}

std::int64_t TXMLNode::AttrInt64(const char* name) {
  std::string buffer;
  const std::string_view v = attrValue(reinterpret_cast<xmlAttr*>(FindOrCreateAttr(name)), buffer);
  return xmlvalue::ToInt64(v, v.empty());
}

double TXMLNode::AttrDouble(const char* name) {
  return xmlvalue::ToDouble(AttrText(name));
}

void TXMLNode::SetAttrText(const char* name, const QString& value) {
  setAttrValue(reinterpret_cast<xmlAttr*>(FindOrCreateAttr(name)), XMLTextUtf8(value));
}

// ---- node list ----

TXMLNodeList::TXMLNodeList(std::shared_ptr<TXMLNode> owner, bool attributes)
    : FOwner(std::move(owner)), FAttributes(attributes) {}

// The vector is rebuilt from the live tree on every call, so a list never goes stale; a node that
// is not an element gives an empty list.
std::vector<xmlNode*> TXMLNodeList::nodes() const {
  std::vector<xmlNode*> out;
  xmlNode* n = FOwner->FNode;
  if (n->type != XML_ELEMENT_NODE) return out;
  if (FAttributes) {
    for (xmlAttr* a = n->properties; a; a = a->next) out.push_back(reinterpret_cast<xmlNode*>(a));
  } else {
    for (xmlNode* c = n->children; c; c = c->next) out.push_back(c);
  }
  return out;
}

int TXMLNodeList::Count() const {
  return int(nodes().size());
}

IXMLNodePtr TXMLNodeList::Nodes(int index) const {
  const std::vector<xmlNode*> all = nodes();
  if (index < 0 || index >= int(all.size())) throw EListError(index);
  return FOwner->Handle(static_cast<IXMLNode*>(FOwner->FDocument->Wrap(all[size_t(index)])));
}

IXMLNodePtr TXMLNodeList::Nodes(const QString& name) {
  const QByteArray n = name.toUtf8();
  // Unlike FindNode, a missing child or attribute is created here.
  xmlNode* node =
      FAttributes ? FOwner->FindOrCreateAttr(n.constData()) : FOwner->FindOrCreateChild(n.constData());
  return FOwner->Handle(static_cast<IXMLNode*>(FOwner->FDocument->Wrap(node)));
}

IXMLNodePtr TXMLNodeList::FindNode(const QString& name) const {
  const QByteArray n = name.toUtf8();
  xmlNode* found = nullptr;
  if (FAttributes) {
    found = reinterpret_cast<xmlNode*>(findAttr(FOwner->FNode, n.constData()));
  } else {
    // Child lookup uses the same tag rules as FindOrCreateChild.
    const TTagMatch m = resolveTag(FOwner->FNode, n.constData());
    for (xmlNode* c = FOwner->FNode->children; c && !found; c = c->next)
      if (matches(m, c)) found = c;
  }
  if (!found) return nullptr;
  return FOwner->Handle(static_cast<IXMLNode*>(FOwner->FDocument->Wrap(found)));
}

IXMLNodePtr TXMLNodeList::FindNode(const QString& localName, const QString& namespaceURI) const {
  const QByteArray local = localName.toUtf8(), ns = namespaceURI.toUtf8();
  for (xmlNode* c : nodes()) {
    if (local != cstr(c->name)) continue;
    // An empty URI matches only nodes with no namespace. The local name here is compared as given,
    // with no prefix parsing.
    const bool nsOk =
        ns.isEmpty() ? !c->ns : (c->ns && c->ns->href && asciiEqualNoCase(cstr(c->ns->href), ns.constData()));
    if (nsOk) return FOwner->Handle(static_cast<IXMLNode*>(FOwner->FDocument->Wrap(c)));
  }
  return nullptr;
}

int TXMLNodeList::IndexOf(const IXMLNodePtr& node) const {
  // A handle that is not a TXMLNode cannot be in the list, so it gives -1.
  auto* w = dynamic_cast<TXMLNode*>(node.get());
  if (!w) return -1;
  const std::vector<xmlNode*> all = nodes();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == w->FNode) return int(i);
  return -1;
}

IXMLNodePtr TXMLNodeList::First() const {
  return Count() ? Nodes(0) : nullptr;
}

IXMLNodePtr TXMLNodeList::Last() const {
  const int n = Count();
  return n ? Nodes(n - 1) : nullptr;
}

void TXMLNodeList::Delete(int index) {
  const std::vector<xmlNode*> all = nodes();
  if (index < 0 || index >= int(all.size())) throw EListError(index);
  FOwner->FDocument->Detach(all[size_t(index)]);
}

int TXMLNodeList::Remove(const IXMLNodePtr& node) {
  const int index = IndexOf(node);
  if (index >= 0) Delete(index);
  return index;
}

void TXMLNodeList::Clear() {
  // The snapshot is built before the loop, so unlinking nodes does not disturb iteration.
  for (xmlNode* n : nodes()) FOwner->FDocument->Detach(n);
}

// ---- collections ----

TXMLNodeCollection::TXMLNodeCollection(TXMLNode* host, QByteArray itemTag, TSupports supports,
                                       TInsertPastEnd pastEnd)
    : FHost(host), FItemTag(std::move(itemTag)), FSupports(supports), FPastEnd(pastEnd) {}

void TXMLNodeCollection::Refresh() {
  // The cache is reused while its generation equals the host's counter; any insertion or removal
  // done by this layer under the host moves that counter.
  if (FGeneration == FHost->FChildGeneration) return;
  FItems.clear();
  xmlNode* host = FHost->FNode;
  const TTagMatch m = resolveTag(host, FItemTag.constData());
  for (xmlNode* c = host->children; c; c = c->next) {
    if (!matches(m, c)) continue;
    // The filter is given the wrapped child, so refreshing can create wrappers.
    if (FSupports && !FSupports(FHost->WrapChild(c))) continue;
    FItems.push_back(c);
  }
  FGeneration = FHost->FChildGeneration;
}

int TXMLNodeCollection::Count() {
  Refresh();
  return int(FItems.size());
}

TXMLNode* TXMLNodeCollection::Item(int index) {
  Refresh();
  if (index < 0 || index >= int(FItems.size())) throw EListError(index);
  return FHost->WrapChild(FItems[size_t(index)]);
}

IXMLNodePtr TXMLNodeCollection::Nodes(int index) {
  return FHost->Handle(static_cast<IXMLNode*>(Item(index)));
}

void TXMLNodeCollection::Clear() {
  Refresh();
  // Detaching works over a copy of the cached items.
  const std::vector<xmlNode*> items = FItems;
  for (xmlNode* n : items) FHost->FDocument->Detach(n);
}

void TXMLNodeCollection::Delete(int index) {
  Refresh();
  if (index < 0 || index >= int(FItems.size())) throw EListError(index);
  FHost->FDocument->Detach(FItems[size_t(index)]);
}

int TXMLNodeCollection::Remove(const IXMLNodePtr& node) {
  auto* w = dynamic_cast<TXMLNode*>(node.get());
  if (!w) return -1;
  Refresh();
  for (size_t i = 0; i < FItems.size(); ++i) {
    // Raw nodes are compared, so any handle to the same node matches.
    if (FItems[i] == w->FNode) {
      FHost->FDocument->Detach(FItems[i]);
      return int(i);
    }
  }
  return -1;
}

IXMLNodePtr TXMLNodeCollection::NewValueItem(int index, const QString& text) {
  TXMLNode* item = NewItem(index);
  item->SetText(text);
  return FHost->Handle(static_cast<IXMLNode*>(item));
}

QString TXMLNodeCollection::ItemText(int index) {
  return Item(index)->Text();
}

QString TXMLNodeCollection::ItemString(int index) {
  TXMLNode* item = Item(index);
  const std::string_view v = contentOf(item->TextChild(item->FNode));
  return xmlvalue::ToOleStr(v, v.empty());
}

std::uint32_t TXMLNodeCollection::ItemUInt32(int index) {
  TXMLNode* item = Item(index);
  const std::string_view v = contentOf(item->TextChild(item->FNode));
  return xmlvalue::ToUInt32Low(v, v.empty());
}

std::int32_t TXMLNodeCollection::ItemInt32(int index) {
  TXMLNode* item = Item(index);
  const std::string_view v = contentOf(item->TextChild(item->FNode));
  return xmlvalue::ToInt32(v, v.empty());
}

std::int64_t TXMLNodeCollection::ItemInt64(int index) {
  TXMLNode* item = Item(index);
  const std::string_view v = contentOf(item->TextChild(item->FNode));
  return xmlvalue::ToInt64(v, v.empty());
}

double TXMLNodeCollection::ItemDouble(int index) {
  return xmlvalue::ToDouble(Item(index)->Text());
}

TXMLNode* TXMLNodeCollection::NewItem(int index) {
  xmlNode* host = FHost->FNode;
  // The count covers every child node, including text and comments, and the index is a position
  // among all of them. With 3 children, index 1 inserts before the second child.
  int children = 0;
  for (xmlNode* c = host->children; c; c = c->next) ++children;
  // An index of -1 appends. An index past the end is refused or appended, depending on FPastEnd.
  if (index < -1 || (index > children && FPastEnd == TInsertPastEnd::Refuse)) throw EListError(index);
  const TTagMatch m = resolveTag(host, FItemTag.constData());
  if (m.unboundPrefix)
    throw EXMLDocError(QStringLiteral("Namespace prefix \"%1\" of \"%2\" is not declared")
                           .arg(QString::fromUtf8(m.prefix.data(), qsizetype(m.prefix.size())),
                                QString::fromUtf8(FItemTag)));
  const std::string local(m.local);
  xmlNode* el = xmlNewDocNode(host->doc, nullptr, xstr(local.c_str()), nullptr);
  if (!el) throw std::bad_alloc();
  // An index equal to the child count also appends.
  if (index == -1 || index >= children) {
    xmlAddChild(host, el);
  } else {
    xmlNode* before = host->children;
    for (int i = 0; i < index; ++i) before = before->next;
    xmlAddPrevSibling(before, el);
  }
  // Same namespace rule as a child created by a lookup: the prefix's namespace, or XML-DSig
  // for an undeclared "ds".
  if (m.ns) {
    xmlSetNs(el, m.ns);
  } else if (m.href) {
    const std::string prefix(m.prefix);
    xmlSetNs(el, xmlNewNs(el, xstr(m.href), xstr(prefix.c_str())));
  }
  childrenChanged(host);
  // The new item is wrapped through the host, so the host's registrations pick its class.
  return FHost->WrapChild(el);
}

}  // namespace vorelin
