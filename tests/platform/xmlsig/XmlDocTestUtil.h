#pragma once
// libxml2 documents of the signature tests: parsed from bytes, saved as ISO-8859-1, walked.

#include <QByteArray>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace vorelin::test {

struct TDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

inline TDoc Parse(const QByteArray& xml) {
  return TDoc(
      xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
}

inline QByteArray Save(xmlDoc* doc) {
  xmlChar* out = nullptr;
  int len = 0;
  xmlDocDumpMemoryEnc(doc, &out, &len, "ISO-8859-1");
  QByteArray bytes(reinterpret_cast<const char*>(out), len);
  xmlFree(out);
  return bytes;
}

// The first child element of `parent` named `name` (none under no parent).
inline xmlNode* Child(xmlNode* parent, const char* name) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, reinterpret_cast<const xmlChar*>(name))) return c;
  return nullptr;
}

}  // namespace vorelin::test
