/*
 * Creates, parses and saves libxml2 documents, and ties each libxml2 node to the TXMLNode object
 * that wraps it. Each wrapped node's `_private` points at its wrapper, and the document owns every
 * wrapper in FWrappers. Wrap builds an element's wrapper through its parent, so the classes the
 * parent registered decide the wrapper's class; the document element uses the class registered
 * with GetDocBinding. Nodes removed through Detach are unlinked but not freed until the destructor
 * runs, and the destructor frees them before the tree itself. Parsing goes through
 * ParseUntrustedXML with a size check first, and then whitespace-only text is stripped from the
 * tree.
 */
#include "platform/xml/XMLDocument.h"

#include "platform/xml/XMLErrors.h"
#include "platform/xml/XMLInternal.h"
#include "platform/xml/XMLParser.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QStringDecoder>

#include <mutex>
#include <typeinfo>

namespace vorelin {

using namespace xmlinternal;

namespace {

// libxml2's global initialisation runs once per process, on whichever thread first creates or
// parses a document.
void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Drops whitespace-only text nodes (not CDATA), as the loader's rule says.
void dropBlankText(xmlNode* node) {
  // The next sibling is read before the current child can be freed, because its `next` pointer is
  // gone after xmlFreeNode.
  xmlNode* child = node->children;
  while (child) {
    xmlNode* next = child->next;
    if (child->type == XML_TEXT_NODE) {
      bool blank = true;
      // Null or empty content counts as blank, so empty text nodes are dropped too. For example,
      // "\n  " is dropped and " a " is kept.
      for (const xmlChar* p = child->content; p && *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
          blank = false;
          break;
        }
      }
      if (blank) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      }
    } else if (child->type == XML_ELEMENT_NODE) {
      // The walk goes down through elements only; the text inside attributes is left as it is.
      dropBlankText(child);
    }
    child = next;
  }
}

// First 40 characters of a line of the source, for the parse error.
QString sourceLine(const QByteArray& data, int line) {
  if (line < 1) return QString();
  qsizetype start = 0;
  for (int i = 1; i < line; ++i) {
    start = data.indexOf('\n', start);
    if (start < 0) return QString();
    ++start;
  }
  qsizetype end = data.indexOf('\n', start);
  if (end < 0) end = data.size();
  QByteArray bytes = data.mid(start, end - start);
  // Keeps a CRLF file's carriage return out of the shown text.
  if (bytes.endsWith('\r')) bytes.chop(1);
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(bytes);
  // Bytes that are not valid UTF-8 are shown as Latin-1, so a line in another encoding still shows
  // something readable.
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  // The limit counts UTF-16 code units, not bytes.
  return text.left(40);
}

}  // namespace

TXMLDocument::TXMLDocument(_xmlDoc* doc) : FDoc(doc) {}

TXMLDocument::~TXMLDocument() {
  // Wrappers are destroyed first, while the nodes they point at still exist.
  FWrappers.clear();
  // Detached nodes still point at the document's dictionary: free them first.
  for (xmlNode* node : FDetached) {
    // Detached attributes are xmlAttr structures and need xmlFreeProp; every other kind of node
    // goes to xmlFreeNode.
    if (node->type == XML_ATTRIBUTE_NODE)
      xmlFreeProp(reinterpret_cast<xmlAttr*>(node));
    else
      xmlFreeNode(node);
  }
  // The tree freed here no longer holds the detached nodes, so no node is freed twice.
  xmlFreeDoc(FDoc);
}

std::shared_ptr<TXMLDocument> TXMLDocument::Create() {
  initLibxml();
  // xmlNewDoc returns null only when allocation fails, so a null result is raised as bad_alloc.
  xmlDoc* doc = xmlNewDoc(xstr("1.0"));
  if (!doc) throw std::bad_alloc();
  // The constructor is private, so the object is built with `new`; it must be held by shared_ptr
  // for shared_from_this to work.
  return std::shared_ptr<TXMLDocument>(new TXMLDocument(doc));
}

std::shared_ptr<TXMLDocument> TXMLDocument::Parse(const QByteArray& data, const QString& fileName) {
  initLibxml();
  // An empty file name gives libxml2 no URL at all rather than an empty one.
  const QByteArray url = fileName.isEmpty() ? QByteArray() : QFile::encodeName(fileName);
  TXMLParseOptions options;
  options.Url = url.isEmpty() ? nullptr : url.constData();
  TXMLParseFailure failure;
  xmlDoc* doc = ParseUntrustedXML(data, options, failure);
  // A parse failure carries libxml2's reason and line, plus up to 40 characters of that line taken
  // from the input.
  if (!doc) throw EDOMParseError(failure.Reason, failure.Line, sourceLine(data, failure.Line));
  // Blank text is stripped only from parsed input; documents from Create and later edits keep
  // their whitespace nodes.
  if (xmlNode* root = xmlDocGetRootElement(doc)) dropBlankText(root);
  return std::shared_ptr<TXMLDocument>(new TXMLDocument(doc));
}

std::shared_ptr<TXMLDocument> TXMLDocument::LoadFromFile(const QString& fileName) {
  if (fileName.isEmpty()) throw EDOMParseError(QStringLiteral("No file name was given"), 0, QString());
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EDOMParseError(QStringLiteral("Cannot open the file \"%1\": %2").arg(fileName, file.errorString()),
                         0, QString());
  // A file past the limit is refused before it is read into memory.
  if (file.size() > kMaxXMLDocumentSize)
    throw EDOMParseError(QString::fromUtf8("El documento XML tiene %1 bytes y supera el máximo de %2 MB")
                             .arg(file.size())
                             .arg(kMaxXMLDocumentSize / (1024 * 1024)),
                         0, QString());
  // An error during the read is checked for separately, because readAll returns whatever bytes it
  // got.
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EDOMParseError(QStringLiteral("Cannot read the file \"%1\": %2").arg(fileName, file.errorString()),
                         0, QString());
  // The file name goes to Parse as the URL used in libxml2's messages.
  return Parse(data, fileName);
}

std::shared_ptr<TXMLDocument> TXMLDocument::LoadFromXML(const QByteArray& data) {
  return Parse(data, QString());
}

std::shared_ptr<TXMLDocument> TXMLDocument::LoadFromStream(QIODevice& stream) {
  // On a random-access device the size is known, so an oversized stream is refused before any byte
  // is read.
  if (!stream.isSequential()) {
    stream.seek(0);
    if (stream.size() > kMaxXMLDocumentSize)
      throw EDOMParseError(QString::fromUtf8("El documento XML tiene %1 bytes y supera el máximo de %2 MB")
                               .arg(stream.size())
                               .arg(kMaxXMLDocumentSize / (1024 * 1024)),
                           0, QString());
    return Parse(stream.readAll(), QString());
  }
  // A sequential stream is read up to one byte past the limit, which Parse then refuses.
  return Parse(stream.read(kMaxXMLDocumentSize + 1), QString());
}

// The wrapper is owned from this point on. `_private` lets later Wrap calls find it, and
// AfterConstruction runs only after FNode and FDocument are set, so it can use both.
TXMLNode* TXMLDocument::Attach(TXMLNode* wrapper, xmlNode* node) {
  FWrappers.emplace_back(wrapper);
  wrapper->FNode = node;
  wrapper->FDocument = this;
  node->_private = wrapper;
  wrapper->AfterConstruction();
  return wrapper;
}

bool TXMLDocument::MatchesRootBinding(xmlNode* node) const {
  // The tag may match the local name or the prefixed name. For example, FRootTag "ds:Signature"
  // matches a root whose prefix is ds and whose local name is Signature.
  if (node->type != XML_ELEMENT_NODE || !FRootFactory || node != xmlDocGetRootElement(FDoc)) return false;
  const bool nameMatches =
      FRootTag == QByteArray(cstr(node->name)) || FRootTag == qualifiedName(node).toUtf8();
  const bool nsMatches =
      FRootNamespace.isEmpty() ||
      (node->ns && node->ns->href && asciiEqualNoCase(cstr(node->ns->href), FRootNamespace.constData()));
  return nameMatches && nsMatches;
}

TXMLNode* TXMLDocument::Wrap(xmlNode* node) {
  // A node already wrapped keeps its wrapper, so every handle to the same node shares one object.
  if (node->_private) return static_cast<TXMLNode*>(node->_private);
  // An element inside another element is wrapped by its parent, which wraps its own parent first,
  // up to the root. This lets every ancestor's registrations take effect.
  if (node->type == XML_ELEMENT_NODE && node->parent && node->parent->type == XML_ELEMENT_NODE)
    return Wrap(node->parent)->WrapChild(node);
  return Attach(MatchesRootBinding(node) ? FRootFactory() : new TXMLNode(), node);
}

namespace {

// Forgets the wrappers of a subtree (they stay alive and valid for whoever holds them, but the
// next access wraps the nodes anew).
void forgetWrappers(xmlNode* node) {
  // Only the links are cleared; the old wrappers stay owned by FWrappers until the document is
  // destroyed.
  node->_private = nullptr;
  if (node->type != XML_ELEMENT_NODE) return;
  for (xmlAttr* a = node->properties; a; a = a->next) {
    a->_private = nullptr;
    // The text children of attributes are cleared too, since Wrap reached them through the same
    // `_private` field.
    for (xmlNode* t = a->children; t; t = t->next) t->_private = nullptr;
  }
  for (xmlNode* c = node->children; c; c = c->next) forgetWrappers(c);
}

}  // namespace

void TXMLDocument::Detach(xmlNode* node) {
  // The parent is read before unlinking, because xmlUnlinkNode clears it. It is then bumped so
  // that collections hosted on the parent rebuild their cache.
  xmlNode* parent = node->parent;
  xmlUnlinkNode(node);
  // The unlinked node is freed only in the destructor, so wrappers that still point at it keep
  // pointing at live memory.
  FDetached.push_back(node);
  childrenChanged(parent);
}

IXMLNodePtr TXMLDocument::DocumentElement() {
  xmlNode* root = xmlDocGetRootElement(FDoc);
  if (!root) return nullptr;
  // This aliasing shared_ptr points at the wrapper but co-owns the document, so the handle keeps
  // the document and its wrappers alive.
  return std::shared_ptr<IXMLNode>(shared_from_this(), Wrap(root));
}

IXMLNodePtr TXMLDocument::GetDocBinding(const QString& tag, TXMLNodeFactory factory, const QString& ns) {
  // The binding is stored before DocumentElement runs, so Wrap already sees the factory when it
  // wraps the root.
  FRootTag = tag.toUtf8();
  FRootNamespace = ns.toUtf8();
  FRootFactory = factory;
  if (!xmlDocGetRootElement(FDoc)) {
    // A new root gets FRootTag as its literal name. A given namespace is declared on the root with
    // no prefix, which makes it the default namespace.
    xmlNode* root = xmlNewDocNode(FDoc, nullptr, xstr(FRootTag.constData()), nullptr);
    if (!FRootNamespace.isEmpty()) xmlSetNs(root, xmlNewNs(root, xstr(FRootNamespace.constData()), nullptr));
    xmlDocSetRootElement(FDoc, root);
  } else if (xmlNode* root = xmlDocGetRootElement(FDoc);
             root->_private && typeid(*static_cast<TXMLNode*>(root->_private)) == typeid(TXMLNode) &&
             MatchesRootBinding(root)) {
    // The caller looked at the document before binding it: its nodes were wrapped as plain
    // nodes, which know no child classes. Bind them anew.
    forgetWrappers(root);
  }
  // After forgetWrappers, this call wraps the root again, now through FRootFactory.
  return DocumentElement();
}

QString TXMLDocument::Encoding() const {
  return toQString(FDoc->encoding);
}

void TXMLDocument::SetEncoding(const QString& encoding) {
  // The previous encoding string belongs to the document and is released before it is replaced. An
  // empty value sets null, and SaveToXML then writes UTF-8.
  if (FDoc->encoding) xmlFree(const_cast<xmlChar*>(FDoc->encoding));
  FDoc->encoding = encoding.isEmpty() ? nullptr : xmlStrdup(xstr(encoding.toUtf8().constData()));
}

QByteArray TXMLDocument::SaveToXML() const {
  xmlChar* mem = nullptr;
  int size = 0;
  // A format argument of 0 turns indentation off. A document without an encoding is written as
  // UTF-8.
  xmlDocDumpFormatMemoryEnc(FDoc, &mem, &size, FDoc->encoding ? cstr(FDoc->encoding) : "UTF-8", 0);
  if (!mem) throw EXMLDocError(QStringLiteral("The document could not be saved"));
  QByteArray out(cstr(mem), size);
  xmlFree(mem);
  return out;
}

void TXMLDocument::SaveToFile(const QString& fileName) const {
  const QByteArray data = SaveToXML();
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves the old file as it was.
  QSaveFile file(fileName);
  // A short write counts as a failure just as an open or commit error does.
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw EXMLDocError(QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, file.errorString()));
}

}  // namespace vorelin
