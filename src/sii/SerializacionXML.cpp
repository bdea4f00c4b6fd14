#include "sii/SerializacionXML.h"

#include "core/XMLUtils.h"

#include <libxml/xmlsave.h>

namespace vorelin {

namespace {

constexpr const char* kLatin1 = "ISO-8859-1";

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
  xmlSaveClose(save);
  QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  if (rc < 0) throw EXMLError(QStringLiteral("No se pudo escribir el documento XML"));
  return out;
}

}  // namespace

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
