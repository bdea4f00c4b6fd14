#pragma once
// Nodes of an XML document (see XMLDocument.h) and the collections the bindings build on.
//
// Lifetime: every handle (IXMLNodePtr, a typed binding pointer, a list pointer) co-owns its
// document, so a node stays valid for as long as anyone holds it, even after the document
// element was released. Wrappers are made once per node and live as long as the document;
// nodes removed from the tree are kept, detached, until the document goes.
//
// Lookup rules (the bindings rely on them):
// - A child by name is the first child element whose local name equals the name and whose
//   namespace is the parent's (any namespace when the parent has none; namespaces compare
//   ASCII case-insensitively). A prefixed name ("ds:Signature") looks in the namespace its
//   prefix is bound to; "ds" unbound means XML-DSig. A missing child is appended as the last
//   child, in that namespace, with the parent's prefix for unprefixed names.
// - An attribute by name matches its qualified or local name in any namespace; a missing one
//   is added with an empty value.
// - The text of an element is its only child's value when that child is text or CDATA; a
//   childless element first gets an empty text child; anything else is EXMLDocError.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct _xmlNode;

namespace vorelin {

namespace xmlinternal {
void childrenChanged(_xmlNode* parent);
}

class TXMLDocument;
class TXMLNode;
class TXMLNodeList;
class IXMLNode;

using IXMLNodePtr = std::shared_ptr<IXMLNode>;
// Creates an unattached wrapper of one binding class.
using TXMLNodeFactory = TXMLNode* (*)();
template <class C>
TXMLNode* CreateXMLNode() {
  return new C();
}

// Raises EIntfCastError ("Interface not supported").
[[noreturn]] void ThrowIntfCastError();

enum class TNodeType { Element, Attribute, Text, CData, EntityRef, ProcessingInstr, Comment, Other };

class IXMLNode {
 public:
  virtual ~IXMLNode() = default;
  virtual TNodeType NodeType() const = 0;
  virtual QString NodeName() const = 0;  // qualified name
  virtual QString LocalName() const = 0;
  virtual QString Prefix() const = 0;
  virtual QString NamespaceURI() const = 0;
  virtual bool IsTextElement() const = 0;
  virtual QString Text() = 0;
  virtual void SetText(const QString& value) = 0;
  // The text, where the empty text reads as null.
  virtual std::optional<QString> NodeValue() = 0;
  virtual void SetNodeValue(const QString& value) = 0;
  virtual bool HasChildNodes() const = 0;
  virtual TXMLNodeList ChildNodes() = 0;
  virtual TXMLNodeList AttributeNodes() = 0;
  virtual bool HasAttribute(const QString& name) const = 0;
  // Text of the attribute; an absent attribute is added, empty.
  virtual QString Attribute(const QString& name) = 0;
  // Sets the attribute's text; null removes it.
  virtual void SetAttribute(const QString& name, const std::optional<QString>& value) = 0;
  virtual IXMLNodePtr ParentNode() = 0;
  virtual std::shared_ptr<TXMLDocument> OwnerDocument() = 0;
  // Children with this tag in this namespace (empty: the node's own) are wrapped by the
  // factory's class; registering a tag again replaces the class.
  virtual void RegisterChildNode(const QString& tag, TXMLNodeFactory factory,
                                 const QString& ns = QString()) = 0;
  // The node's markup, unindented, UTF-8.
  virtual QByteArray XML() const = 0;
};

// Child or attribute nodes of one node, in document order.
class TXMLNodeList {
 public:
  TXMLNodeList(std::shared_ptr<TXMLNode> owner, bool attributes);
  int Count() const;
  IXMLNodePtr Nodes(int index) const;               // EListError outside 0..Count-1
  IXMLNodePtr Nodes(const QString& name);           // find or create, by the lookup rules
  IXMLNodePtr FindNode(const QString& name) const;  // never creates; null when absent
  IXMLNodePtr FindNode(const QString& localName, const QString& namespaceURI) const;
  int IndexOf(const IXMLNodePtr& node) const;  // -1 when not in the list
  IXMLNodePtr First() const;
  IXMLNodePtr Last() const;
  void Delete(int index);
  int Remove(const IXMLNodePtr& node);  // former index, or -1
  void Clear();

 private:
  std::vector<_xmlNode*> nodes() const;
  std::shared_ptr<TXMLNode> FOwner;
  bool FAttributes;
};

// Casts a node to one of its interfaces; EIntfCastError when the class does not implement it.
template <class I>
std::shared_ptr<I> IntfCast(const IXMLNodePtr& node);

class TXMLNode : public virtual IXMLNode {
 public:
  TXMLNode() = default;
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;
  ~TXMLNode() override = default;

  TNodeType NodeType() const override;
  QString NodeName() const override;
  QString LocalName() const override;
  QString Prefix() const override;
  QString NamespaceURI() const override;
  bool IsTextElement() const override;
  QString Text() override;
  void SetText(const QString& value) override;
  std::optional<QString> NodeValue() override;
  void SetNodeValue(const QString& value) override;
  bool HasChildNodes() const override;
  TXMLNodeList ChildNodes() override;
  TXMLNodeList AttributeNodes() override;
  bool HasAttribute(const QString& name) const override;
  QString Attribute(const QString& name) override;
  void SetAttribute(const QString& name, const std::optional<QString>& value) override;
  IXMLNodePtr ParentNode() override;
  std::shared_ptr<TXMLDocument> OwnerDocument() override;
  void RegisterChildNode(const QString& tag, TXMLNodeFactory factory, const QString& ns = QString()) override;
  QByteArray XML() const override;

  // Handle of this wrapper (or of one of its parts) that co-owns the document.
  template <class I>
  std::shared_ptr<I> Handle(I* part) const {
    return std::shared_ptr<I>(DocumentOwner(), part);
  }
  _xmlNode* Node() const { return FNode; }

 protected:
  // Runs once, right after the wrapper is attached to its node: registers the child classes
  // and creates the lists of the binding.
  virtual void AfterConstruction() {}

  // Registration with a tag and namespace known at compile time (no copy is made).
  void RegisterChild(const QByteArray& tag, TXMLNodeFactory factory);

  // Member access of the bindings. `tag` is a UTF-8 literal; an attribute name likewise.
  QString ChildText(const char* tag);          // T
  QString ChildString(const char* tag);        // S
  std::uint32_t ChildUInt32(const char* tag);  // U32: low 32 bits
  std::int32_t ChildInt32(const char* tag);
  std::int64_t ChildInt64(const char* tag);
  double ChildDouble(const char* tag);
  void SetChildText(const char* tag, const QString& value);
  void SetChildInt64(const char* tag, std::int64_t value);
  QString AttrText(const char* name);
  QString AttrString(const char* name);
  std::uint32_t AttrUInt32(const char* name);
  std::int32_t AttrInt32(const char* name);
  std::int64_t AttrInt64(const char* name);
  double AttrDouble(const char* name);
  void SetAttrText(const char* name, const QString& value);
  // The child element with this tag (created when absent), wrapped by its registered class.
  TXMLNode* ChildElement(const char* tag);
  template <class I>
  std::shared_ptr<I> ChildAs(const char* tag) {
    I* typed = dynamic_cast<I*>(ChildElement(tag));
    if (!typed) ThrowIntfCastError();
    return Handle(typed);
  }

 private:
  friend class TXMLDocument;
  friend class TXMLNodeList;
  friend class TXMLNodeCollection;
  friend void xmlinternal::childrenChanged(_xmlNode* parent);
  struct TRegistration {
    QByteArray tag;
    QByteArray ns;
    bool anyNamespace;
    TXMLNodeFactory factory;
  };
  std::shared_ptr<TXMLDocument> DocumentOwner() const;
  TXMLNode* WrapChild(_xmlNode* child);
  _xmlNode* FindOrCreateChild(const char* tag);
  _xmlNode* FindOrCreateAttr(const char* name);
  // Single text child of an element (created when the element is empty); raises otherwise.
  _xmlNode* TextChild(_xmlNode* element);

  std::vector<TRegistration> FRegistrations;
  std::uint64_t FChildGeneration = 0;  // bumped whenever this node's children change
  _xmlNode* FNode = nullptr;
  TXMLDocument* FDocument = nullptr;
};

class IXMLNodeCollection {
 public:
  virtual ~IXMLNodeCollection() = default;
  virtual int Count() = 0;
  virtual IXMLNodePtr Nodes(int index) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual int Remove(const IXMLNodePtr& node) = 0;  // former index, or -1
};

// Items of a list: the host element's child elements with the item tag (in the host's
// namespace) whose wrapper has the item interface, in document order. The list has no node of
// its own and follows the document at once.
class TXMLNodeCollection : public virtual IXMLNodeCollection {
 public:
  using TSupports = bool (*)(const IXMLNode*);
  // What Insert does with an index above the host's child count: some units refuse it with
  // EListError, others append the item.
  enum class TInsertPastEnd { Refuse, Append };
  // `supports` tests the item interface; null for plain-node items.
  TXMLNodeCollection(TXMLNode* host, QByteArray itemTag, TSupports supports,
                     TInsertPastEnd pastEnd = TInsertPastEnd::Refuse);
  TXMLNodeCollection(const TXMLNodeCollection&) = delete;
  TXMLNodeCollection& operator=(const TXMLNodeCollection&) = delete;
  ~TXMLNodeCollection() override = default;

  int Count() override;
  IXMLNodePtr Nodes(int index) override;
  void Clear() override;
  void Delete(int index) override;
  int Remove(const IXMLNodePtr& node) override;

  template <class I>
  std::shared_ptr<I> Handle(I* part) const {
    return FHost->Handle(part);
  }

 protected:
  // A new item element at `index` among all the host's child nodes (-1 appends; an index
  // above the count appends or fails as the list was made).
  TXMLNode* NewItem(int index);
  TXMLNode* Item(int index);
  // Simple-value lists: a new item holding `text`, and an item's value by member code.
  IXMLNodePtr NewValueItem(int index, const QString& text);
  QString ItemText(int index);
  QString ItemString(int index);
  std::uint32_t ItemUInt32(int index);
  std::int32_t ItemInt32(int index);
  std::int64_t ItemInt64(int index);
  double ItemDouble(int index);
  template <class I>
  std::shared_ptr<I> ItemAs(TXMLNode* node) const {
    I* typed = dynamic_cast<I*>(node);
    if (!typed) ThrowIntfCastError();
    return FHost->Handle(typed);
  }
  TXMLNode* Host() const { return FHost; }

 private:
  void Refresh();
  TXMLNode* FHost;
  QByteArray FItemTag;
  TSupports FSupports;
  TInsertPastEnd FPastEnd;
  std::vector<_xmlNode*> FItems;
  std::uint64_t FGeneration = ~std::uint64_t(0);
};

template <class I>
std::shared_ptr<I> IntfCast(const IXMLNodePtr& node) {
  std::shared_ptr<I> typed = std::dynamic_pointer_cast<I>(node);
  if (!typed) ThrowIntfCastError();
  return typed;
}

}  // namespace vorelin
