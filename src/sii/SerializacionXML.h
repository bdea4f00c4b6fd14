#pragma once
// The one way the engine writes SII XML as bytes: ISO-8859-1, declaration
// encoding="ISO-8859-1", no indentation, and empty elements as a start tag and an end tag
// (<IT1></IT1>), as Canonical XML writes them. The stamp's signed data (DD) is serialised
// with these options, and every file that carries a stamp must be written with them too, so
// that DD stays byte-identical to what was signed.

#include <QByteArray>

#include <libxml/tree.h>

namespace vorelin {

// The whole document with its declaration. Raises EXMLError.
QByteArray SerializarXMLSII(xmlDoc* Doc);
// One node's markup (start tag, content, end tag), without declaration. Raises EXMLError.
QByteArray SerializarNodoSII(xmlNode* Node);

}  // namespace vorelin
