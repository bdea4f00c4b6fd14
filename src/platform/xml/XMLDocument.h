#pragma once
// An XML document over libxml2, for the bindings.
//
// Outside input is parsed as XMLParser.h says (no network, no entities, no DTD; a document
// with a DOCTYPE or larger than 64 MB is refused before any value is read); whitespace-only
// text nodes are dropped as the document is read. Saving never indents. A document is always
// held by shared_ptr; every node handle co-owns it (XMLNode.h).

#include "platform/xml/XMLNode.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;
struct _xmlDoc;

namespace vorelin {

class TXMLDocument : public std::enable_shared_from_this<TXMLDocument> {
 public:
  // A new empty document with the declaration version "1.0".
  static std::shared_ptr<TXMLDocument> Create();
  // Reads the whole file at once, in the encoding its declaration names. A missing, unreadable,
  // malformed or refused file, and an empty file name, raise EDOMParseError.
  static std::shared_ptr<TXMLDocument> LoadFromFile(const QString& fileName);
  static std::shared_ptr<TXMLDocument> LoadFromXML(const QByteArray& data);
  // Reads the stream from its beginning, whatever its position.
  static std::shared_ptr<TXMLDocument> LoadFromStream(QIODevice& stream);

  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  // The document element, or null when the document has none.
  IXMLNodePtr DocumentElement();
  // Binds the document element: wrapped by `factory`'s class when its node or local name is
  // `tag` and its namespace equals `ns` (ASCII case-insensitive; empty matches any), else a
  // plain node. An empty document first gets the element, in `ns` as default namespace. A
  // document element already reached as a plain node is bound anew (handles held on the old
  // plain nodes stay valid).
  IXMLNodePtr GetDocBinding(const QString& tag, TXMLNodeFactory factory, const QString& ns);

  QString Encoding() const;
  void SetEncoding(const QString& encoding);
  QByteArray SaveToXML() const;
  void SaveToFile(const QString& fileName) const;

 private:
  friend class TXMLNode;
  friend class TXMLNodeList;
  friend class TXMLNodeCollection;
  explicit TXMLDocument(_xmlDoc* doc);
  static std::shared_ptr<TXMLDocument> Parse(const QByteArray& data, const QString& fileName);
  TXMLNode* Wrap(_xmlNode* node);
  // Whether `node` is the document element and matches the registration of GetDocBinding.
  bool MatchesRootBinding(_xmlNode* node) const;
  TXMLNode* Attach(TXMLNode* wrapper, _xmlNode* node);
  // Unlinks a node from the tree and keeps it until the document goes.
  void Detach(_xmlNode* node);

  _xmlDoc* FDoc;
  std::vector<std::unique_ptr<TXMLNode>> FWrappers;
  std::vector<_xmlNode*> FDetached;
  QByteArray FRootTag;
  QByteArray FRootNamespace;
  TXMLNodeFactory FRootFactory = nullptr;
};

}  // namespace vorelin
