#pragma once
// The one way the engine writes SII XML as bytes: ISO-8859-1, declaration
// encoding="ISO-8859-1", no indentation, and empty elements as a start tag and an end tag
// (<IT1></IT1>), as Canonical XML writes them. The stamp's signed data (DD) is serialised
// with these options, and every file that carries a stamp must be written with them too, so
// that DD stays byte-identical to what was signed.

#include "core/XMLUtils.h"

#include <QByteArray>

#include <libxml/tree.h>

namespace vorelin {

// The whole document with its declaration. Raises EXMLError.
QByteArray SerializarXMLSII(xmlDoc* Doc);
// One node's markup (start tag, content, end tag), without declaration. Raises EXMLError.
QByteArray SerializarNodoSII(xmlNode* Node);

// A copy of Doc as a reader of its written form sees it, made in memory: the entity references
// the builders write for "<", "&" and ">" become text, and adjacent texts merge. Null, as the
// written form would not read back, when a text or attribute holds a character XML does not
// admit (NUL and the other control characters, U+FFFE, U+FFFF). A document that declares
// namespaces with plain "xmlns" attributes is written out and read back (CloneXMLDocument).
TXmlDocPtr CopiaComoSeLee(xmlDoc* Doc);
// The same in place, below and on Root; false (the tree then partly changed) when it would not
// read back.
[[nodiscard]] bool NormalizarComoSeLee(xmlNode* Root);

}  // namespace vorelin
