#pragma once
// libxml2 takes and returns its strings as xmlChar (UTF-8 bytes): views of char text as such.

#include <libxml/xmlstring.h>

#include <QByteArray>

namespace vorelin {

inline const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}
inline const xmlChar* X(const QByteArray& b) {
  return reinterpret_cast<const xmlChar*>(b.constData());
}

}  // namespace vorelin
