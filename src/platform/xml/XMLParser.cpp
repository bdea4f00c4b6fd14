#include "platform/xml/XMLParser.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace vorelin {

namespace {

void InitLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

struct TParseState {
  bool Doctype = false;
  int DoctypeLine = 0;
  bool ErrorSet = false;
  QString Message;
  int Line = 0;
};

TParseState* StateOf(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  return ctxt ? static_cast<TParseState*>(ctxt->_private) : nullptr;
}

// Called when "<!DOCTYPE name ..." has been read and before its internal subset is: the
// parse ends here.
void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  if (TParseState* state = StateOf(ctx)) {
    state->Doctype = true;
    state->DoctypeLine = ctxt->input ? ctxt->input->line : 0;
  }
  xmlStopParser(ctxt);
}

// The first error of a parse is the one reported (later ones follow from it).
void OnError(void* ctx, xmlError* err) {
  TParseState* state = StateOf(ctx);
  if (!state || state->ErrorSet || !err || err->level < XML_ERR_ERROR) return;
  state->ErrorSet = true;
  state->Message = QString::fromUtf8(err->message ? err->message : "").trimmed();
  state->Line = err->line;
}

// The parser's reasons for its own limits name an option this system never sets; say what
// the limit is instead.
QString Reason(const QString& parserMessage) {
  if (parserMessage.startsWith(QLatin1String("Excessive depth in document")))
    return QString::fromUtf8("El documento XML anida sus elementos en más de 256 niveles");
  if (parserMessage.contains(QLatin1String("huge text node")))
    return QString::fromUtf8("El documento XML contiene un texto o un nombre de más de 10 MB");
  if (parserMessage.contains(QLatin1String("Huge input lookup")))
    return QString::fromUtf8("El documento XML contiene un texto o un nombre de más de 10 MB");
  return parserMessage;
}

// The bytes handed to the parser piece by piece. Given the whole buffer at once, libxml2 keeps
// every byte it has decoded from another encoding (ISO-8859-1) in its window, and the first
// look-ahead past 10 MB ends the parse ("Huge input lookup") even though no single token is
// that long; read in pieces, the window is trimmed as the parse goes.
struct TLectura {
  const char* Data = nullptr;
  qsizetype Size = 0;
  qsizetype Pos = 0;
};

int Leer(void* context, char* buffer, int len) {
  auto* lectura = static_cast<TLectura*>(context);
  const qsizetype n = std::min<qsizetype>(len, lectura->Size - lectura->Pos);
  if (n > 0) std::memcpy(buffer, lectura->Data + lectura->Pos, static_cast<size_t>(n));
  lectura->Pos += n;
  return static_cast<int>(n);
}

int Cerrar(void*) {
  return 0;
}

bool XMLChar(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

}  // namespace

bool DeclaresEncoding(const QByteArray& data) {
  if (data.startsWith("\xEF\xBB\xBF") || data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) return true;
  if (data.startsWith(QByteArrayLiteral("<\0?\0")) || data.startsWith(QByteArrayLiteral("\0<\0?"))) return true;
  if (!data.startsWith("<?xml")) return false;
  const qsizetype end = data.indexOf("?>");
  return end > 0 && data.left(end).contains("encoding");
}

_xmlDoc* ParseUntrustedXML(const QByteArray& data, const TXMLParseOptions& options, TXMLParseFailure& failure) {
  failure = {};
  if (data.size() > kMaxXMLDocumentSize) {
    failure.Reason = QString::fromUtf8("El documento XML tiene %1 bytes y supera el máximo de %2 MB")
                         .arg(data.size())
                         .arg(kMaxXMLDocumentSize / (1024 * 1024));
    return nullptr;
  }
  InitLibxml();
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (!ctxt) throw std::bad_alloc();
  TParseState state;
  ctxt->_private = &state;
  ctxt->sax->serror = &OnError;
  ctxt->sax->internalSubset = &OnDoctype;
  // No network, no entity substitution, no DTD loading or validation, no XInclude, the
  // default limits; diagnostics are taken from the context instead of being printed.
  int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  const char* encoding = nullptr;
  if (options.Utf8WhateverDeclared) {
    flags |= XML_PARSE_IGNORE_ENC;
    encoding = "UTF-8";
  } else if (options.DefaultEncoding && !DeclaresEncoding(data)) {
    encoding = options.DefaultEncoding;
  }
  TLectura lectura{data.constData(), data.size(), 0};
  xmlDoc* doc = xmlCtxtReadIO(ctxt, &Leer, &Cerrar, &lectura, options.Url, encoding, flags);
  if (state.Doctype) {
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    failure.Reason = QString::fromUtf8(
        "El documento XML contiene una declaración DOCTYPE, que ningún documento del SII tiene: no se lee");
    failure.Line = state.DoctypeLine;
    return nullptr;
  }
  if (!doc || !ctxt->wellFormed) {
    const xmlError* last = xmlCtxtGetLastError(ctxt);
    const QString message = state.ErrorSet ? state.Message
                            : last && last->message
                                ? QString::fromUtf8(last->message).trimmed()
                                : QStringLiteral("The document is not well-formed");
    failure.Reason = Reason(message);
    failure.Line = state.ErrorSet ? state.Line : last ? last->line : 0;
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  return doc;
}

QByteArray XMLTextUtf8(const QString& text) {
  return XMLText(text).toUtf8();
}

QString XMLText(const QString& text) {
  bool clean = true;
  for (qsizetype i = 0; i < text.size() && clean; ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    clean = XMLChar(c.unicode());
  }
  if (clean) return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out += c;
      out += text[++i];
    } else if (XMLChar(c.unicode())) {
      out += c;
    }
  }
  return out;
}

}  // namespace vorelin
