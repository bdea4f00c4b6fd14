#pragma once
// Small helpers shared by the sources of the engine (not part of its interface).

#include "base/Exception.h"
#include "platform/xml/XMLNode.h"

#include <QString>

#include <exception>
#include <string>

namespace vorelin {

// Text for the log, which takes UTF-8.
inline std::string U(const QString& s) {
  return s.toStdString();
}

// The child element of that name under a bound element; nullptr under none.
inline IXMLNodePtr Hijo(const IXMLNodePtr& Padre, const char* Nombre) {
  return Padre ? Padre->ChildNodes().FindNode(QString::fromLatin1(Nombre)) : nullptr;
}

// The message of an exception, the project's own text where it is one of ours.
inline QString MensajeDe(const std::exception& e) {
  if (const auto* v = dynamic_cast<const Exception*>(&e)) return v->message();
  return QString::fromUtf8(e.what());
}

}  // namespace vorelin
