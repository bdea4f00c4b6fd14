#pragma once
// Shared operations of every builder and reader of SII XML, over libxml2: documents written
// and read in ISO-8859-1 (declaration encoding="ISO-8859-1" in upper case), Canonical XML 1.0,
// fixed text forms of values, small tree edits, XPath with the SII ("dft") and XML-DSig ("sig")
// prefixes, whitespace clean-up, the one-element-per-line layout that never enters the
// electronic stamp, and the RSA-SHA1 signature of the stamp's data.
//
// Outside XML is parsed without network access, without entity substitution and without
// loading any DTD; a document with a DOCTYPE or larger than 64 MB is refused. Received text never becomes part of an XPath expression: callers bind it as
// a variable ($name in the expression, the value in `TXPathVariables`).

#include "base/Exception.h"
#include "platform/xml/XMLErrors.h"

#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

#include <libxml/tree.h>

#include <memory>

class QIODevice;

namespace vorelin {

// Failures of these helpers (a document that does not parse where parsing must succeed, a
// missing node, an XPath expression that does not compile) are raised as the XML layer's
// EXMLError, so one handler serves both.

struct TXMLDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
// A document owned by its holder.
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXMLDocDeleter>;

// Serialisation methods.
inline constexpr int kXMLMetodoNormal = 0;    // the document as it stands, with declaration
inline constexpr int kXMLMetodoCanonico = 1;  // Canonical XML 1.0 without comments

// --- Documents ----------------------------------------------------------------------------

// A new empty document (XML 1.0) that will be written as ISO-8859-1.
TXmlDocPtr NewXMLDocument();
// Writes Doc in ISO-8859-1 at the stream's position. Method 1 writes the canonical form of the
// document as it would be read back from its normal form, transcoded from UTF-8 to ISO-8859-1;
// characters outside Latin-1 become character references. Raises EXMLError.
void SaveXMLToStream(xmlDoc* Doc, QIODevice& Stream, int Method);
void SaveXMLToFile(xmlDoc* Doc, const QString& FileName, int Method);
// The bytes SaveXMLToStream would write.
QByteArray XMLToBytes(xmlDoc* Doc, int Method);
// Canonical XML 1.0 (no comments) in UTF-8, as canonicalisers and signers compute it.
QByteArray CanonicalXMLUtf8(xmlDoc* Doc);
// Method 0 into a new memory stream positioned at its end.
std::unique_ptr<QBuffer> XMLToMemoryStream(xmlDoc* Doc);
// The canonical form as text (the ISO-8859-1 bytes decoded).
QString XMLToString(xmlDoc* Doc);

// A new document parsed from the whole stream (rewound first) or the bytes; ISO-8859-1 when the
// document declares no encoding and has no byte-order mark. Nothing when it does not parse or
// is refused (a DOCTYPE declaration, more than 64 MB: platform/xml/XMLParser.h); Error, when
// given, receives the reason in Spanish.
TXmlDocPtr LoadXMLFromStream(QIODevice& Stream, QString* Error = nullptr);
TXmlDocPtr LoadXMLFromBytes(const QByteArray& Data, QString* Error = nullptr);
// Doc receives the parsed file, or nothing when it cannot be read, parsed or is refused;
// never raises. NormalizeNEL turns NEL (U+0085) and LINE SEPARATOR (U+2028) in texts into
// line feeds. A file larger than the limit is not read at all.
void LoadXMLFromFile(TXmlDocPtr& Doc, const QString& FileName, bool NormalizeNEL = false,
                     QString* Error = nullptr);
// Replaces Doc with the text parsed as the Unicode text it is (whatever encoding its
// declaration names); raises EXMLError on a parse error or a refusal.
void LoadXMLFromString(TXmlDocPtr& Doc, const QString& Text);
// An independent copy through the normal form; nothing when it does not read back.
TXmlDocPtr CloneXMLDocument(xmlDoc* Doc);
// Writes Doc with Method and reads it back into Doc (nothing when it does not read back).
void ReloadXMLDocument(TXmlDocPtr& Doc, int Method);

// --- Text forms ---------------------------------------------------------------------------

QString DateTimeToXMLText(const QDateTime& Value);    // 2021-01-05T14:03:09
QString DateTimeToXMLTextMs(const QDateTime& Value);  // 2021-01-05T14:03:09.250
QString DateToXMLText(const QDate& Value);            // 2021-01-05
QString DateToXMLPeriod(const QDate& Value);          // 2021-01
QString TimeToXMLText(const QTime& Value);            // 14:03:09.250
// A value without day part (an invalid date, or the zero day 30 Dec 1899) gives the time form;
// midnight gives the date form; anything else the date-time form.
QString DateTimeToXMLTextAuto(const QDateTime& Value);
// General format with up to 15 significant digits, "." as decimal separator, exponent form
// ("1E20", "1.5E-7") only for very large or very small values; locale-independent.
QString FloatToXMLText(double Value);
QString BoolToXMLText(bool Value, bool AsWord);
QString VariantToXMLText(const QVariant& Value);

// --- Tree edits and queries ---------------------------------------------------------------

// Prefix -> namespace URI.
using TNamespaceMap = QList<QPair<QString, QString>>;
// Variable name -> text value, for $name references in XPath expressions.
using TXPathVariables = QMap<QString, QString>;

inline constexpr const char* kSIINamespace = "http://www.sii.cl/SiiDte";
inline constexpr const char* kXSINamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kXMLDSigNamespace = "http://www.w3.org/2000/09/xmldsig#";

// A new element (no namespace) appended as Node's last child.
xmlNode* AddChildElement(xmlNode* Node, const QString& Name);
// Sets the attribute, replacing one of the same name (characters XML 1.0 cannot hold dropped).
void SetNodeAttribute(xmlNode* Node, const QString& Name, const QString& Value);
inline void SetXMLAttribute(xmlNode* Node, const QString& Name, const QString& Value) {
  SetNodeAttribute(Node, Name, Value);
}
// Replaces Node's children by the text: runs of ordinary characters as text nodes, each "<" and
// "&" as an entity reference; NUL and the other characters XML 1.0 cannot hold are dropped.
// Raises EXMLError "No XML element available." without a node.
void SetNodeTextEscaped(xmlNode* Node, const QString& Text);
// The node the expression selects from Node when it selects exactly one; null otherwise (also
// when the result is not a node set). Raises EXMLError when the expression does not compile.
xmlNode* SelectSingleNode(xmlNode* Node, const QString& XPath, const TNamespaceMap* Map,
                          const TXPathVariables& Variables = {});
QString SelectNodeText(xmlNode* Node, const QString& XPath, const TNamespaceMap* Map,
                       const TXPathVariables& Variables = {});
// "dft" -> the SII namespace, "sig" -> XML-DSig.
TNamespaceMap CreateSIINamespaceMap();
// Node has a child element or other child node of that (local) name.
bool HasChildNode(const xmlNode* Node, const QString& Name);
// The text content of a node (of its whole subtree for an element).
QString NodeText(const xmlNode* Node);
// The name of a node (local part) as text.
QString NodeName(const xmlNode* Node);

// True when the text has a line that is empty or white space only ("^\s*$", multi-line).
bool IsBlankText(const QString& Text);
// True when every character is XML white space (space, tab, CR, LF); also for the empty text.
bool IsWhitespaceOnly(const QString& Text);
// Removes, in Node's subtree, the text nodes that hold white space only; text nodes with any
// other character stay as they are, whatever lines they contain.
void RemoveBlankTextNodes(xmlNode* Node);
// One line feed before every element child not named "TED" (recursively, never inside a TED)
// and one after the last child when any was added.
void AddLineBreaksExceptTED(xmlNode* Node);

// --- Stamp signature ----------------------------------------------------------------------

// RSA PKCS #1 v1.5 with SHA-1 of Data under the PEM private key of a folio authorisation
// file, in Base64. Raises ECryptoError when the key cannot be read.
QString SignWithPrivateKey(const QByteArray& Data, const QString& PrivateKey);
// A memory stream holding the bytes, positioned at 0.
std::unique_ptr<QBuffer> BytesToStream(const QByteArray& Data);

}  // namespace vorelin
