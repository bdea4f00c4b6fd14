/*
 * Moves libxml2 documents between trees and bytes, files, streams and strings, with ISO-8859-1 as
 * the written encoding and the default for parsing. All reading goes through Parse, and file or
 * stream input is size-checked before it is read into memory. The canonical form is computed on a
 * document re-read from its normal bytes, then transcoded to Latin-1 for output. The rest formats
 * dates, numbers and booleans as XML text, edits trees (children, attributes, escaped text, line
 * breaks, blank-node removal), runs single-node XPath queries, and signs data with an RSA private
 * key.
 */
#include "core/XMLUtils.h"

#include "base/Currency.h"
#include "platform/crypto/Borrado.h"
#include "platform/crypto/Keys.h"
#include "platform/xml/XMLChar.h"
#include "platform/xml/XMLParser.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <charconv>
#include <cstring>

namespace vorelin {

namespace {

// One name serves three roles: the encoding new documents declare, the encoding SaveNormal writes,
// and the default for bytes that declare none.
const char* kLatin1 = "ISO-8859-1";

// libxml2 strings are UTF-8; a null pointer becomes a null QString, not an error.
QString FromXml(const xmlChar* s) {
  return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// Installed on XPath contexts so libxml2 does not print errors; a failed evaluation is detected by
// its null result instead.
void IgnoreStructuredError(void*, xmlErrorPtr) {}

void SetError(QString* target, const QString& text) {
  if (target) *target = text;
}

// Error is filled only when Doc is null, so an empty Error always means success.
struct TParseResult {
  TXmlDocPtr Doc;
  QString Error;
};

// Bytes as read from a file or a stream: ISO-8859-1 unless the document says otherwise.
// Utf8Text: bytes of text that was already decoded, read as UTF-8 whatever they declare.
TParseResult Parse(const QByteArray& data, bool Utf8Text = false) {
  TParseResult result;
  TXMLParseOptions options;
  options.DefaultEncoding = kLatin1;
  options.Utf8WhateverDeclared = Utf8Text;
  TXMLParseFailure failure;
  // The result takes ownership of the parsed document.
  result.Doc.reset(ParseUntrustedXML(data, options, failure));
  if (!result.Doc) {
    result.Error = failure.Reason.isEmpty() ? QString::fromUtf8("XML inválido") : failure.Reason;
    if (failure.Line > 0) result.Error += QString::fromUtf8(" (línea %1)").arg(failure.Line);
  }
  return result;
}

// Serialises the whole document, including its declaration, in Latin-1.
QByteArray SaveNormal(xmlDoc* doc) {
  xmlBufferPtr buf = xmlBufferCreate();
  // Grown by doubling: the default grows by exactly what each write adds, which copies a
  // large document over and over (minutes for a 2,000-DTE envelope).
  if (buf) xmlBufferSetAllocationScheme(buf, XML_BUFFER_ALLOC_DOUBLEIT);
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, kLatin1, 0);
  if (!save) {
    xmlBufferFree(buf);
    throw EXMLError(QStringLiteral("No se pudo escribir el documento XML"));
  }
  // The buffer is read and freed before the status is checked, so it is released on both the
  // success and the failure path.
  long rc = xmlSaveDoc(save, doc);
  xmlSaveClose(save);
  QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  if (rc < 0) throw EXMLError(QStringLiteral("No se pudo escribir el documento XML"));
  return out;
}

// UTF-8 to ISO-8859-1; a character outside Latin-1 becomes a decimal character reference.
QByteArray Utf8ToLatin1(const QByteArray& utf8) {
  QString text = QString::fromUtf8(utf8);
  QByteArray out;
  out.reserve(text.size());
  for (auto it = text.cbegin(); it != text.cend(); ++it) {
    char32_t cp = it->unicode();
    if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(*it, *(it + 1));
      ++it;
    }
    if (cp <= 0xFF) {
      out.append(static_cast<char>(cp));
    } else {
      out.append("&#").append(QByteArray::number(static_cast<quint32>(cp))).append(';');
    }
  }
  return out;
}

// Turns NEL (U+0085), CR followed by NEL, and LINE SEPARATOR (U+2028) in text and CDATA nodes into
// "\n". Only element children are descended into, so attribute values are left as they are.
void NormalizeNELTexts(xmlNode* node) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      QString text = FromXml(n->content);
      QString fixed = text;
      fixed.replace(QStringLiteral("\r\u0085"), QStringLiteral("\n"));
      fixed.replace(QChar(0x85), QLatin1Char('\n'));
      fixed.replace(QChar(0x2028), QLatin1Char('\n'));
      // Nodes whose text did not change are not rewritten.
      if (fixed != text) xmlNodeSetContent(n, X(fixed.toUtf8()));
    }
    if (n->type == XML_ELEMENT_NODE && n->children) NormalizeNELTexts(n->children);
  }
}

// next is saved before each unlink, because unlinking clears the node's sibling links.
void RemoveChildren(xmlNode* node) {
  xmlNode* child = node->children;
  while (child) {
    xmlNode* next = child->next;
    xmlUnlinkNode(child);
    xmlFreeNode(child);
    child = next;
  }
}

// Pad(5, 3) gives "005"; wider numbers are not cut, so Pad(12345, 4) gives "12345".
QString Pad(int v, int width) {
  return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

}  // namespace

// --- Documents ------------------------------------------------------------------------------

TXmlDocPtr NewXMLDocument() {
  TXmlDocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!doc) throw EXMLError(QStringLiteral("Sin memoria para crear un documento XML"));
  // Copied with xmlStrdup so the document owns the name and frees it with itself.
  doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(kLatin1));
  return doc;
}

QByteArray CanonicalXMLUtf8(xmlDoc* Doc) {
  if (!Doc) throw EXMLError(QStringLiteral("No XML document available."));
  // Canonicalised as read back from its normal form: what a receiver of the file computes.
  TParseResult reread = Parse(SaveNormal(Doc));
  if (!reread.Doc) throw EXMLError(QStringLiteral("Documento XML inválido: ") + reread.Error);
  xmlChar* out = nullptr;
  // The whole document (no node set) is written as C14N 1.0 without comments, as UTF-8; the buffer
  // comes from libxml2 and is released with xmlFree.
  int len = xmlC14NDocDumpMemory(reread.Doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &out);
  if (len < 0) throw EXMLError(QStringLiteral("No se pudo obtener la forma canónica del documento XML"));
  QByteArray result(reinterpret_cast<const char*>(out), len);
  xmlFree(out);
  return result;
}

QByteArray XMLToBytes(xmlDoc* Doc, int Method) {
  if (!Doc) throw EXMLError(QStringLiteral("No XML document available."));
  // Only kXMLMetodoCanonico selects the canonical form; any other value gives the normal
  // serialisation.
  if (Method == kXMLMetodoCanonico) return Utf8ToLatin1(CanonicalXMLUtf8(Doc));
  return SaveNormal(Doc);
}

void SaveXMLToStream(xmlDoc* Doc, QIODevice& Stream, int Method) {
  QByteArray bytes = XMLToBytes(Doc, Method);
  // A short write counts as failure, with the device's error text appended.
  if (Stream.write(bytes) != bytes.size())
    throw EXMLError(QStringLiteral("No se pudo escribir el documento XML: ") + Stream.errorString());
}

// The bytes are built before the file is opened, so a serialisation error never touches the file.
// QSaveFile writes to a temporary file and renames it on commit, so an existing file stays intact
// unless every byte was written.
void SaveXMLToFile(xmlDoc* Doc, const QString& FileName, int Method) {
  QByteArray bytes = XMLToBytes(Doc, Method);
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EXMLError(
        QStringLiteral("No se pudo escribir el archivo %1: %2").arg(FileName, file.errorString()));
}

// After the write the buffer's position is at its end; a reader must seek back, as
// LoadXMLFromStream does.
std::unique_ptr<QBuffer> XMLToMemoryStream(xmlDoc* Doc) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->open(QIODevice::ReadWrite);
  SaveXMLToStream(Doc, *buffer, kXMLMetodoNormal);
  return buffer;
}

// The Latin-1 bytes map one to one onto characters, so characters outside Latin-1 appear in the
// string as "&#NNN;" references.
QString XMLToString(xmlDoc* Doc) {
  return QString::fromLatin1(XMLToBytes(Doc, kXMLMetodoCanonico));
}

// With a non-null Error the string is always overwritten, and set to empty on success.
TXmlDocPtr LoadXMLFromBytes(const QByteArray& Data, QString* Error) {
  TParseResult parsed = Parse(Data);
  SetError(Error, parsed.Error);
  return std::move(parsed.Doc);
}

TXmlDocPtr LoadXMLFromStream(QIODevice& Stream, QString* Error) {
  // The stream must already be open and seekable; it is always read from its start, whatever its
  // current position.
  if (!Stream.isOpen() || !Stream.seek(0)) {
    SetError(Error, QString::fromUtf8("No se pudo leer el documento XML desde su origen"));
    return {};
  }
  // The limit is shown in whole MB by integer division, while the actual size is shown in bytes.
  if (Stream.size() > kMaxXMLDocumentSize) {
    SetError(Error, QString::fromUtf8("El documento XML tiene %1 bytes y supera el máximo de %2 MB")
                        .arg(Stream.size())
                        .arg(kMaxXMLDocumentSize / (1024 * 1024)));
    return {};
  }
  return LoadXMLFromBytes(Stream.readAll(), Error);
}

void LoadXMLFromFile(TXmlDocPtr& Doc, const QString& FileName, bool NormalizeNEL, QString* Error) {
  // Cleared first, so Doc is null after any failure.
  Doc.reset();
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(Error, QString::fromUtf8("No se pudo abrir el archivo %1: %2").arg(FileName, file.errorString()));
    return;
  }
  // The size is looked at before anything is read: a huge file is not taken into memory.
  if (file.size() > kMaxXMLDocumentSize) {
    SetError(Error, QString::fromUtf8("El documento XML tiene %1 bytes y supera el máximo de %2 MB")
                        .arg(file.size())
                        .arg(kMaxXMLDocumentSize / (1024 * 1024)));
    return;
  }
  Doc = LoadXMLFromBytes(file.readAll(), Error);
  // NEL normalisation is applied only when asked and only to a document that parsed.
  if (Doc && NormalizeNEL) NormalizeNELTexts(xmlDocGetRootElement(Doc.get()));
}

// Unlike the byte and file loaders, this one raises on failure, and Doc keeps its old value
// because it is assigned only after a successful parse.
void LoadXMLFromString(TXmlDocPtr& Doc, const QString& Text) {
  // The text is already Unicode: it is parsed as it is, whatever encoding its declaration
  // names (that name described bytes the text no longer is).
  TParseResult parsed = Parse(Text.toUtf8(), true);
  if (!parsed.Doc) throw EXMLError(parsed.Error);
  Doc = std::move(parsed.Doc);
}

// Cloned by writing and re-parsing, so the copy shares no nodes with the source; a parse failure
// yields null with no message.
TXmlDocPtr CloneXMLDocument(xmlDoc* Doc) {
  if (!Doc) return {};
  return LoadXMLFromBytes(SaveNormal(Doc));
}

// XMLToBytes raises on a null Doc before Doc is touched. With the canonical method the reloaded
// tree has lost its comments; if the bytes do not parse, Doc becomes null.
void ReloadXMLDocument(TXmlDocPtr& Doc, int Method) {
  QByteArray bytes = XMLToBytes(Doc.get(), Method);
  Doc = LoadXMLFromBytes(bytes);
}

// --- Text forms -----------------------------------------------------------------------------

QString DateToXMLText(const QDate& Value) {
  return Pad(Value.year(), 4) + QLatin1Char('-') + Pad(Value.month(), 2) + QLatin1Char('-') +
         Pad(Value.day(), 2);
}

// Year and month only, for example "0987-03".
QString DateToXMLPeriod(const QDate& Value) {
  return Pad(Value.year(), 4) + QLatin1Char('-') + Pad(Value.month(), 2);
}

static QString TimeText(const QTime& t) {
  return Pad(t.hour(), 2) + QLatin1Char(':') + Pad(t.minute(), 2) + QLatin1Char(':') + Pad(t.second(), 2);
}

// 9:05:03 and 7 ms gives "09:05:03.007"; unlike DateTimeToXMLText, the milliseconds are always
// included.
QString TimeToXMLText(const QTime& Value) {
  return TimeText(Value) + QLatin1Char('.') + Pad(Value.msec(), 3);
}

// No milliseconds and no time-zone suffix.
QString DateTimeToXMLText(const QDateTime& Value) {
  return DateToXMLText(Value.date()) + QLatin1Char('T') + TimeText(Value.time());
}

QString DateTimeToXMLTextMs(const QDateTime& Value) {
  return DateTimeToXMLText(Value) + QLatin1Char('.') + Pad(Value.time().msec(), 3);
}

QString DateTimeToXMLTextAuto(const QDateTime& Value) {
  const QDate date = Value.date();
  // An invalid date or 1899-12-30 is treated as no date, so that day at 10:00 gives
  // "10:00:00.000".
  if (!date.isValid() || date == QDate(1899, 12, 30)) return TimeToXMLText(Value.time());
  // Midnight on a real date gives the date alone, so any time part of exactly 00:00:00.000 is
  // dropped.
  if (Value.time() == QTime(0, 0)) return DateToXMLText(date);
  return DateTimeToXMLText(Value);
}

QString FloatToXMLText(double Value) {
  char buf[64];
  // Up to 15 significant digits, with exponent notation only when the general format chooses it;
  // 0.1 gives "0.1" and 100000 gives "100000".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
  if (ec != std::errc()) return QString();
  std::string text(buf, end);
  // "1e+20" -> "1E20", "1.5e-07" -> "1.5E-7"
  if (auto e = text.find('e'); e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
    // Leading zeros are removed, but min with size - 1 always keeps the last digit, so the
    // exponent never becomes empty.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = mantissa + 'E' + (negative ? "-" : "") + exponent;
  }
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString BoolToXMLText(bool Value, bool AsWord) {
  if (AsWord) return Value ? QStringLiteral("true") : QStringLiteral("false");
  return Value ? QStringLiteral("1") : QStringLiteral("0");
}

// Types are checked in this order. A QDate becomes a full date-time at midnight (for example
// "0987-03-04T00:00:00"), and bool becomes "1"/"0", unlike the words SaveIdentity writes. Every
// other type, int included, uses QVariant::toString.
QString VariantToXMLText(const QVariant& Value) {
  const QMetaType type = Value.metaType();
  if (type == QMetaType::fromType<double>()) return FloatToXMLText(Value.toDouble());
  if (type == QMetaType::fromType<float>()) return FloatToXMLText(static_cast<double>(Value.toFloat()));
  if (type == QMetaType::fromType<Currency>()) return FloatToXMLText(Value.value<Currency>().toDouble());
  if (type == QMetaType::fromType<QDateTime>()) return DateTimeToXMLText(Value.toDateTime());
  if (type == QMetaType::fromType<QDate>()) return DateTimeToXMLText(QDateTime(Value.toDate(), QTime(0, 0)));
  if (type == QMetaType::fromType<bool>()) return BoolToXMLText(Value.toBool(), false);
  if (type == QMetaType::fromType<qlonglong>()) return QString::number(Value.toLongLong());
  return Value.toString();
}

// --- Tree edits and queries -----------------------------------------------------------------

xmlNode* AddChildElement(xmlNode* Node, const QString& Name) {
  if (!Node) throw EXMLError(QStringLiteral("No XML element available."));
  xmlNode* child = xmlNewDocNode(Node->doc, nullptr, X(Name.toUtf8()), nullptr);
  if (!child || !xmlAddChild(Node, child)) {
    xmlFreeNode(child);
    throw EXMLError(QStringLiteral("No se pudo agregar el elemento ") + Name);
  }
  return child;
}

// xmlSetProp replaces an attribute of the same name rather than adding a second one.
void SetNodeAttribute(xmlNode* Node, const QString& Name, const QString& Value) {
  if (!Node || Node->type != XML_ELEMENT_NODE) throw EXMLError(QStringLiteral("No XML element available."));
  if (!xmlSetProp(Node, X(Name.toUtf8()), X(XMLTextUtf8(Value))))
    throw EXMLError(QStringLiteral("No se pudo asignar el atributo ") + Name);
}

// Replaces all existing children. "<" and "&" become entity-reference nodes between text runs, so
// "a<b" gives the text "a", a reference to lt, and the text "b". Every other character, ">"
// included, stays in the text nodes.
void SetNodeTextEscaped(xmlNode* Node, const QString& Text) {
  if (!Node) throw EXMLError(QStringLiteral("No XML element available."));
  RemoveChildren(Node);
  QString run;
  auto flush = [&] {
    if (run.isEmpty()) return;
    QByteArray utf8 = run.toUtf8();
    xmlAddChild(Node, xmlNewDocTextLen(Node->doc, X(utf8), static_cast<int>(utf8.size())));
    run.clear();
  };
  // NUL and the other characters XML 1.0 cannot hold are dropped: written as references
  // they would make a file that no parser reads back.
  for (QChar c : XMLText(Text)) {
    if (c == QLatin1Char('<') || c == QLatin1Char('&')) {
      flush();
      xmlAddChild(
          Node,
          xmlNewReference(Node->doc, reinterpret_cast<const xmlChar*>(c == QLatin1Char('<') ? "lt" : "amp")));
    } else {
      run += c;
    }
  }
  flush();
}

// Evaluated relative to Node, with variables bound as strings. A node is returned only when
// exactly one matches; zero or several matches, or a non-node result such as a number, give null.
// A null or document-less Node returns null without evaluating, while an invalid expression
// raises.
xmlNode* SelectSingleNode(xmlNode* Node, const QString& XPath, const TNamespaceMap* Map,
                          const TXPathVariables& Variables) {
  if (!Node || !Node->doc) return nullptr;
  xmlXPathContextPtr ctx = xmlXPathNewContext(Node->doc);
  if (!ctx) throw EXMLError(QStringLiteral("Sin memoria para evaluar XPath"));
  ctx->node = Node;
  ctx->error = IgnoreStructuredError;
  if (Map)
    for (const auto& [prefix, uri] : *Map) xmlXPathRegisterNs(ctx, X(prefix.toUtf8()), X(uri.toUtf8()));
  for (auto it = Variables.cbegin(); it != Variables.cend(); ++it)
    xmlXPathRegisterVariable(ctx, X(it.key().toUtf8()), xmlXPathNewString(X(it.value().toUtf8())));
  xmlXPathObjectPtr result = xmlXPathEvalExpression(X(XPath.toUtf8()), ctx);
  // The context can be freed before the result is read because the matched nodes belong to the
  // document, not to the context.
  xmlXPathFreeContext(ctx);
  if (!result) throw EXMLError(QStringLiteral("Expresión XPath inválida: ") + XPath);
  xmlNode* found = nullptr;
  if (result->type == XPATH_NODESET && result->nodesetval && result->nodesetval->nodeNr == 1)
    found = result->nodesetval->nodeTab[0];
  xmlXPathFreeObject(result);
  return found;
}

// Subject to the same exactly-one-match rule, returning an empty string otherwise.
QString SelectNodeText(xmlNode* Node, const QString& XPath, const TNamespaceMap* Map,
                       const TXPathVariables& Variables) {
  xmlNode* found = SelectSingleNode(Node, XPath, Map, Variables);
  return found ? NodeText(found) : QString();
}

// XPath passed with this map must use the prefixes "dft" and "sig" for the SII and signature
// namespaces.
TNamespaceMap CreateSIINamespaceMap() {
  return {{QStringLiteral("dft"), QString::fromLatin1(kSIINamespace)},
          {QStringLiteral("sig"), QString::fromLatin1(kXMLDSigNamespace)}};
}

// Names of every child kind are compared, not only elements, and only direct children are
// searched.
bool HasChildNode(const xmlNode* Node, const QString& Name) {
  if (!Node) return false;
  QByteArray name = Name.toUtf8();
  for (const xmlNode* c = Node->children; c; c = c->next)
    if (c->name && xmlStrEqual(c->name, X(name))) return true;
  return false;
}

// For an element, xmlNodeGetContent joins the text of all its descendants; the copy it returns is
// freed here.
QString NodeText(const xmlNode* Node) {
  if (!Node) return {};
  xmlChar* content = xmlNodeGetContent(Node);
  QString text = FromXml(content);
  xmlFree(content);
  return text;
}

QString NodeName(const xmlNode* Node) {
  return Node ? FromXml(Node->name) : QString();
}

// Because of MultilineOption, ^ and $ also match at line breaks, so the result is true when any
// single line is blank, for example "a\n\nb", and also for an empty string.
bool IsBlankText(const QString& Text) {
  static const QRegularExpression pattern(QStringLiteral("^\\s*$"), QRegularExpression::MultilineOption);
  return pattern.match(Text).hasMatch();
}

// Only space, tab, CR and LF count as blank; an empty string returns true.
bool IsWhitespaceOnly(const QString& Text) {
  for (QChar c : Text)
    if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r') && c != QLatin1Char('\n'))
      return false;
  return true;
}

// Recurses into elements only; CDATA sections and comments are never removed, even when blank.
void RemoveBlankTextNodes(xmlNode* Node) {
  if (!Node) return;
  xmlNode* child = Node->children;
  while (child) {
    xmlNode* next = child->next;
    if (child->type == XML_TEXT_NODE && IsWhitespaceOnly(FromXml(child->content))) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      RemoveBlankTextNodes(child);
    }
    child = next;
  }
}

// Puts "\n" before every element child except TED and recurses into each of them; a TED subtree is
// left exactly as it is. For example, <A><B/><C/></A> becomes <A>\n<B/>\n<C/>\n</A>. A second call
// adds further breaks.
void AddLineBreaksExceptTED(xmlNode* Node) {
  if (!Node) return;
  bool added = false;
  for (xmlNode* child = Node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>("TED")))
      continue;
    xmlAddPrevSibling(child, xmlNewDocText(Node->doc, reinterpret_cast<const xmlChar*>("\n")));
    added = true;
    AddLineBreaksExceptTED(child);
  }
  // The closing break goes after the last child only when at least one break was added at this
  // level.
  if (added) xmlAddChild(Node, xmlNewDocText(Node->doc, reinterpret_cast<const xmlChar*>("\n")));
}

// --- Stamp signature ------------------------------------------------------------------------

QString SignWithPrivateKey(const QByteArray& Data, const QString& PrivateKey) {
  // The key text must be PEM in Latin-1; the signature is RSA with SHA-1 over Data, returned as
  // base64.
  const TBytesSecretos pem(PrivateKey.toLatin1());  // the copy of the key's text is cleared
  TRsaKey key = TRsaKey::FromPrivatePem(pem.datos());
  return QString::fromLatin1(SignRsaSha1(key, Data).toBase64());
}

std::unique_ptr<QBuffer> BytesToStream(const QByteArray& Data) {
  auto buffer = std::make_unique<QBuffer>();
  // The data is set before the buffer is opened, so it is readable from position 0.
  buffer->setData(Data);
  buffer->open(QIODevice::ReadWrite);
  return buffer;
}

}  // namespace vorelin
