/*
 * Writes libxml2 trees as ISO-8859-1 bytes and makes in-memory copies that look the way a parser
 * would see their written form. Serializar is the one writer: it opens a save context on a memory
 * buffer, runs the write step it is given, then copies the bytes out. SerializarXMLSII writes a
 * whole document and SerializarNodoSII one subtree without a declaration, both with
 * XML_SAVE_NO_EMPTY. CopiaComoSeLee and NormalizarComoSeLee rest on Normalizar, which walks the
 * elements depth-first, turns references to the five predefined entities into merged text and
 * refuses text XML cannot hold.
 */
#include "sii/SerializacionXML.h"

#include "core/XMLUtils.h"

#include <libxml/xmlsave.h>

#include <utility>

namespace vorelin {

namespace {

// Given to the save context as its encoding, so it sets both the output bytes and the encoding
// named in the declaration.
constexpr const char* kLatin1 = "ISO-8859-1";

// Raises EXMLError when the buffer or context cannot be made or when the write step returns a
// negative count; the buffer is freed on every path.
template <class Write>
QByteArray Serializar(int options, Write write) {
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) throw EXMLError(QStringLiteral("Sin memoria para escribir XML"));
  // Grown by doubling: the default grows by exactly what each write adds, which copies a
  // large document over and over (minutes for a 2,000-DTE envelope).
  xmlBufferSetAllocationScheme(buf, XML_BUFFER_ALLOC_DOUBLEIT);
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, kLatin1, options);
  if (!save) {
    xmlBufferFree(buf);
    throw EXMLError(QStringLiteral("No se pudo escribir el documento XML"));
  }
  const long rc = write(save);
  // Closing flushes the encoder's pending output into buf, so it has to come before the buffer's
  // content is read.
  xmlSaveClose(save);
  QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  // The error is raised only after the bytes are copied and the buffer freed, so a failed write
  // leaks nothing.
  if (rc < 0) throw EXMLError(QStringLiteral("No se pudo escribir el documento XML"));
  return out;
}

// UTF-8 text XML 1.0 admits: no control character but tab, line feed and carriage return, no
// U+FFFE or U+FFFF.
bool TextoAdmitido(const xmlChar* t) {
  // A null pointer counts as empty text and is admitted.
  for (; t && *t; ++t) {
    // Bytes below 0x20 never occur inside a multi-byte UTF-8 sequence, so checking single bytes is
    // enough.
    if (*t < 0x20 && *t != '\t' && *t != '\n' && *t != '\r') return false;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF; t[2] is read only when t[1] matched, so the
    // terminator is never passed.
    if (t[0] == 0xEF && t[1] == 0xBF && (t[2] == 0xBE || t[2] == 0xBF)) return false;
  }
  return true;
}

// True when any element of the subtree stores a namespace declaration as an ordinary attribute
// without a namespace, instead of in nsDef.
bool DeclaraConAtributos(const xmlNode* n) {
  for (const xmlAttr* a = n->properties; a; a = a->next)
    if (!a->ns && (xmlStrEqual(a->name, reinterpret_cast<const xmlChar*>("xmlns")) ||
                   xmlStrncmp(a->name, reinterpret_cast<const xmlChar*>("xmlns:"), 6) == 0))
      return true;
  for (const xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && DeclaraConAtributos(c)) return true;
  return false;
}

// The references to the predefined entities as text, adjacent texts merged; false for
// anything a reader would refuse.
bool Normalizar(xmlNode* Node) {
  // An attribute value may hold only admitted text nodes; an entity reference there is refused,
  // not converted.
  for (xmlAttr* a = Node->properties; a; a = a->next)
    for (xmlNode* t = a->children; t; t = t->next)
      if (t->type != XML_TEXT_NODE || !TextoAdmitido(t->content)) return false;
  for (xmlNode* child = Node->children; child;) {
    // Taken before the node can be replaced and freed.
    xmlNode* next = child->next;
    if (child->type == XML_ENTITY_REF_NODE) {
      const char* text = nullptr;
      for (const auto& [nombre, valor] :
           {std::pair{"lt", "<"}, {"amp", "&"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}})
        if (xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(nombre))) text = valor;
      // Any entity other than the five predefined ones is refused.
      if (!text) return false;
      xmlNode* t = xmlNewDocText(child->doc, reinterpret_cast<const xmlChar*>(text));
      if (!t) return false;
      xmlReplaceNode(child, t);
      xmlFreeNode(child);
      // xmlTextMerge appends the second node's text to the first, frees the second and returns the
      // first, so t then names the merged node.
      if (t->prev && t->prev->type == XML_TEXT_NODE && t->prev->name == t->name) t = xmlTextMerge(t->prev, t);
      // next is advanced past the following text before it is merged and freed. Example: "a",
      // &amp;, "b" become the single text "a&b".
      if (next && next->type == XML_TEXT_NODE && next->name == t->name) {
        xmlNode* after = next->next;
        xmlTextMerge(t, next);
        next = after;
      }
    } else if (child->type == XML_TEXT_NODE) {
      if (!TextoAdmitido(child->content)) return false;
    } else if (child->type == XML_ELEMENT_NODE) {
      if (!Normalizar(child)) return false;
    }
    child = next;
  }
  return true;
}

}  // namespace

TXmlDocPtr CopiaComoSeLee(xmlDoc* Doc) {
  if (!Doc) return {};
  xmlNode* raiz = xmlDocGetRootElement(Doc);
  // Such declarations are not handled by Normalizar, so the document is copied with
  // CloneXMLDocument instead.
  if (raiz && DeclaraConAtributos(raiz)) return CloneXMLDocument(Doc);
  TXmlDocPtr copia(xmlCopyDoc(Doc, 1));
  if (!copia) throw EXMLError(QStringLiteral("Sin memoria para copiar el documento XML"));
  // A refused copy is freed by the smart pointer, and the caller gets an empty pointer.
  if (xmlNode* r = xmlDocGetRootElement(copia.get()); r && !Normalizar(r)) return {};
  return copia;
}

bool NormalizarComoSeLee(xmlNode* Root) {
  // A null root, or a node that is not an element, gives false and changes nothing.
  return Root && Root->type == XML_ELEMENT_NODE && Normalizar(Root);
}

QByteArray SerializarXMLSII(xmlDoc* Doc) {
  if (!Doc) throw EXMLError(QStringLiteral("No XML document available."));
  return Serializar(XML_SAVE_NO_EMPTY, [Doc](xmlSaveCtxtPtr save) { return xmlSaveDoc(save, Doc); });
}

QByteArray SerializarNodoSII(xmlNode* Node) {
  if (!Node) throw EXMLError(QStringLiteral("No XML element available."));
  return Serializar(XML_SAVE_NO_EMPTY | XML_SAVE_NO_DECL,
                    [Node](xmlSaveCtxtPtr save) { return xmlSaveTree(save, Node); });
}

}  // namespace vorelin
