#pragma once
// The one way XML from outside is read: libxml2 without network access, entity substitution,
// DTD loading, XInclude or the parser's size-limit override, its default nesting limit (256
// levels) and text limit (10 MB per text), and two refusals of our own made before any value
// is read:
// - a document larger than kMaxXMLDocumentSize (64 MB; the SII's largest envelope, 2,000 DTEs,
//   is about 11 MB);
// - a document with a DOCTYPE declaration: no SII document has one, and its internal subset
//   is where entity bombs and external entities live. The parser stops at the declaration,
//   before reading the subset.
//
// Also here: the text form XML 1.0 can hold, used by every writer of text and attribute values.

#include <QByteArray>
#include <QString>

struct _xmlDoc;

namespace vorelin {

// Largest document read, in bytes.
inline constexpr qint64 kMaxXMLDocumentSize = 64LL * 1024 * 1024;

struct TXMLParseOptions {
  // Encoding of a document that declares none and has no byte-order mark; nullptr: UTF-8.
  const char* DefaultEncoding = nullptr;
  // The bytes are UTF-8 whatever the declaration says (text that was already decoded).
  bool Utf8WhateverDeclared = false;
  // Base URL reported in errors (never fetched); nullptr for none.
  const char* Url = nullptr;
};

struct TXMLParseFailure {
  QString Reason;  // the parser's reason, or one of the refusals above (Spanish)
  int Line = 0;    // 0 when the failure has no line
};

// Parses the bytes; the caller owns the document (xmlFreeDoc). Returns nullptr and fills
// Failure when the document is refused or is not well-formed. Raises std::bad_alloc only.
_xmlDoc* ParseUntrustedXML(const QByteArray& Data, const TXMLParseOptions& Options, TXMLParseFailure& Failure);

// Whether the document declares its encoding itself (a byte-order mark, UTF-16 markup or an
// encoding pseudo-attribute in the declaration).
bool DeclaresEncoding(const QByteArray& Data);

// The characters XML 1.0 can hold, as UTF-8: NUL and the other control characters but tab,
// line feed and carriage return, U+FFFE, U+FFFF and unpaired surrogates are dropped (a file
// holding them, even as character references, reads back nowhere).
QByteArray XMLTextUtf8(const QString& Text);
// The same characters dropped, as text.
QString XMLText(const QString& Text);

}  // namespace vorelin
