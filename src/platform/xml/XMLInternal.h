#pragma once
// libxml2 helpers shared by the document and node sources of this folder (not installed).

#include <libxml/tree.h>

#include <QString>

#include <cstring>
#include <string_view>

namespace vorelin::xmlinternal {

inline const char* cstr(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}
inline const xmlChar* xstr(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

inline QString toQString(const xmlChar* s) {
  return s ? QString::fromUtf8(cstr(s)) : QString();
}

bool asciiEqualNoCase(const char* a, const char* b);

// Namespace URI of a namespace, compared ASCII case-insensitively.
inline bool sameNamespace(const xmlNs* a, const xmlNs* b) {
  if (a == b) return true;
  if (!a || !b || !a->href || !b->href) return false;
  return asciiEqualNoCase(cstr(a->href), cstr(b->href));
}

// Qualified name of an element or attribute.
QString qualifiedName(const xmlNode* node);

// What a child lookup by tag matches, resolved once per lookup against the parent.
struct TTagMatch {
  std::string_view local;
  std::string_view prefix;
  xmlNs* ns = nullptr;         // namespace the child must have (when !anyNamespace)
  const char* href = nullptr;  // its URI, when it must be created and is not declared
  bool anyNamespace = false;
  bool unboundPrefix = false;  // prefixed tag whose prefix is bound nowhere and is not known
};

TTagMatch resolveTag(xmlNode* parent, const char* tag);
bool matches(const TTagMatch& m, const xmlNode* child);

// Notes that `parent`'s children changed, for the lists hosted on it.
void childrenChanged(xmlNode* parent);

constexpr const char* kXmlDsigNamespace = "http://www.w3.org/2000/09/xmldsig#";

}  // namespace vorelin::xmlinternal
