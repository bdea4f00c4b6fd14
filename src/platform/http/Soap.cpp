/*
 * Builds SOAP 1.1 RPC request bodies with libxml2 and reads the answers. ParsearXmlExterno parses
 * received bytes without network access and drops any document that has a DOCTYPE subset or no
 * root element. CuerpoSoapRpc puts the operation element, in its own namespace, into the Body with
 * one string-typed child per parameter and serialises the result as UTF-8. TSoapCliente::Invocar
 * posts that body through EnviarPost and passes a 200 answer to RetornoSoapRpc. RetornoSoapRpc
 * reaches the Body through CuerpoSinFalla, which turns a Fault into ESoapFault. The search helpers
 * compare local names with strcmp and read text through xmlNodeGetContent.
 */
#include "platform/http/Soap.h"
#include "platform/xml/XMLChar.h"

#include <libxml/parser.h>

#include <cstring>

namespace vorelin {

namespace {

// A null xmlChar pointer gives a null QString, which callers see as empty.
QString Texto(const xmlChar* s) {
  return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// Matches only an element with this exact local name whose namespace URI equals ns; an element
// with no namespace never matches, whatever its prefix.
bool EsElemento(const xmlNode* n, const char* ns, const char* nombre) {
  return n && n->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(n->name), nombre) == 0 && n->ns &&
         std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

// Skips text, comments and whitespace between elements; null for a null node or one with no
// element child.
xmlNode* PrimerHijo(xmlNode* n) {
  for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// Looks only at direct children, not deeper descendants, and returns the first match.
xmlNode* Hijo(xmlNode* n, const char* ns, const char* nombre) {
  for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (EsElemento(c, ns, nombre)) return c;
  return nullptr;
}

// The child without namespace (faultcode, faultstring) or in any namespace with that name.
QString TextoHijoLocal(xmlNode* n, const char* nombre) {
  // The first match wins, so later duplicates are ignored; a missing child gives an empty string.
  for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(c->name), nombre) == 0)
      return TextoNodo(c);
  return {};
}

}  // namespace

TXmlExternoPtr ParsearXmlExterno(const QByteArray& Datos, const char* Codificacion) {
  // Empty input returns null without calling libxml2.
  if (Datos.isEmpty()) return nullptr;
  // NONET blocks fetching external resources, and the other two flags keep libxml2 from printing
  // diagnostics; entity substitution is not requested.
  const int opciones = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // The length is narrowed to int because xmlReadMemory takes an int size.
  TXmlExternoPtr doc(
      xmlReadMemory(Datos.constData(), static_cast<int>(Datos.size()), nullptr, Codificacion, opciones));
  // A document that parsed but carries an internal or external subset, or has no root, is freed by
  // the deleter when null is returned.
  if (!doc || doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc.get())) return nullptr;
  return doc;
}

TXmlExternoPtr ParsearXmlExterno(const QString& Texto) {
  // The UTF-16 text becomes UTF-8 and is declared as such, overriding any encoding named in its
  // own XML declaration.
  return ParsearXmlExterno(Texto.toUtf8(), "UTF-8");
}

xmlNode* BuscarElementoLocal(xmlNode* Nodo, const char* NombreLocal) {
  // A document node is accepted and the search starts at its root element.
  if (Nodo && Nodo->type == XML_DOCUMENT_NODE) Nodo = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(Nodo));
  if (!Nodo || Nodo->type != XML_ELEMENT_NODE) return nullptr;
  // Pre-order and depth-first, so the node itself and then the outermost, earliest match wins;
  // soap:Body and a plain Body both match "Body".
  if (std::strcmp(reinterpret_cast<const char*>(Nodo->name), NombreLocal) == 0) return Nodo;
  // Non-element children are refused by the type check in the recursive call; recursion depth
  // follows nesting depth.
  for (xmlNode* c = Nodo->children; c; c = c->next)
    if (xmlNode* r = BuscarElementoLocal(c, NombreLocal)) return r;
  return nullptr;
}

QString TextoElementoLocal(xmlNode* Nodo, const char* NombreLocal) {
  return TextoNodo(BuscarElementoLocal(Nodo, NombreLocal));
}

QString TextoNodo(const xmlNode* Nodo) {
  if (!Nodo) return {};
  // The content is a newly allocated concatenation of the descendant text; it is freed once
  // converted.
  xmlChar* t = xmlNodeGetContent(Nodo);
  QString s = Texto(t);
  xmlFree(t);
  return s;
}

QByteArray CuerpoSoapRpc(const QString& Namespace, const QString& Operacion,
                         const QList<TSoapParametro>& Parametros) {
  TXmlExternoPtr doc(xmlNewDoc(X("1.0")));
  xmlNode* env = xmlNewDocNode(doc.get(), nullptr, X("Envelope"), nullptr);
  xmlDocSetRootElement(doc.get(), env);
  // The envelope namespace gets the prefix SOAP-ENV and applies to Envelope, Body and
  // encodingStyle; xsi, xsd and SOAP-ENC are declared on Envelope so that "xsd:string" values
  // resolve.
  xmlNs* soapEnv = xmlNewNs(env, X(kSoapEnvelopeNS), X("SOAP-ENV"));
  xmlSetNs(env, soapEnv);
  xmlNs* xsi = xmlNewNs(env, X(kXmlSchemaInstanceNS), X("xsi"));
  xmlNewNs(env, X(kXmlSchemaNS), X("xsd"));
  xmlNewNs(env, X(kSoapEncodingNS), X("SOAP-ENC"));
  xmlNode* body = xmlNewChild(env, soapEnv, X("Body"), nullptr);
  xmlNewNsProp(body, soapEnv, X("encodingStyle"), X(kSoapEncodingNS));
  xmlNode* op = xmlNewChild(body, nullptr, X(Operacion.toUtf8().constData()), nullptr);
  // The operation element declares its own NS1 namespace from the client's Namespace.
  xmlSetNs(op, xmlNewNs(op, X(Namespace.toUtf8().constData()), X("NS1")));
  for (const TSoapParametro& p : Parametros) {
    // Parameter elements have no namespace and keep list order, and each one gets
    // xsi:type="xsd:string" whatever its value.
    xmlNode* e = xmlNewChild(op, nullptr, X(p.Nombre.toUtf8().constData()), nullptr);
    xmlNewNsProp(e, xsi, X("type"), X("xsd:string"));
    xmlNodeAddContent(e, X(p.Valor.toUtf8().constData()));  // escaped when written
  }
  xmlChar* mem = nullptr;
  int largo = 0;
  // The buffer is allocated by libxml2, copied into the QByteArray, then freed.
  xmlDocDumpMemoryEnc(doc.get(), &mem, &largo, "UTF-8");
  QByteArray r(reinterpret_cast<const char*>(mem), largo);
  xmlFree(mem);
  return r;
}

namespace {

// The Body of a SOAP envelope; raises ESoapFault when it holds a Fault, ESoapError when the
// document is no SOAP envelope.
xmlNode* CuerpoSinFalla(xmlDoc* doc) {
  xmlNode* env = xmlDocGetRootElement(doc);
  if (!EsElemento(env, kSoapEnvelopeNS, "Envelope"))
    throw ESoapError(QStringLiteral("La respuesta del servicio no es un mensaje SOAP"));
  xmlNode* body = Hijo(env, kSoapEnvelopeNS, "Body");
  if (!body) throw ESoapError(QStringLiteral("La respuesta del servicio no tiene cuerpo SOAP"));
  // Only a Fault directly under Body in the envelope namespace counts; faultcode and faultstring
  // may be empty in the exception.
  if (xmlNode* fault = Hijo(body, kSoapEnvelopeNS, "Fault")) {
    const QString codigo = TextoHijoLocal(fault, "faultcode").trimmed();
    const QString texto = TextoHijoLocal(fault, "faultstring").trimmed();
    throw ESoapFault(QStringLiteral("El servicio respondió con una falla SOAP (%1): %2").arg(codigo, texto),
                     codigo, texto);
  }
  return body;
}

}  // namespace

QString RetornoSoapRpc(const QByteArray& Respuesta) {
  // No encoding override here: the document's own declaration decides.
  TXmlExternoPtr doc = ParsearXmlExterno(Respuesta);
  if (!doc) throw ESoapError(QStringLiteral("La respuesta del servicio no es un documento XML válido"));
  // For example, Body > opResponse > return with text "ok" gives "ok"; neither element's name is
  // checked.
  xmlNode* retorno = PrimerHijo(PrimerHijo(CuerpoSinFalla(doc.get())));
  // Raised both for a Body without elements and for an operation element without an element child.
  if (!retorno) throw ESoapError(QStringLiteral("La respuesta del servicio no trae resultado"));
  return TextoNodo(retorno);
}

TSoapCliente::TSoapCliente(QString Url, QString Namespace)
    : FUrl(std::move(Url)), FNamespace(std::move(Namespace)) {}

QString TSoapCliente::Invocar(const QString& Operacion, const QList<TSoapParametro>& Parametros) const {
  THttpSolicitud s;
  s.Url = FUrl;
  // Each call is built from scratch; the client holds only the URL and namespace, so nothing
  // carries over between calls.
  s.Cuerpo = CuerpoSoapRpc(FNamespace, Operacion, Parametros);
  s.TipoContenido = "text/xml; charset=utf-8";
  s.Encabezados = {{"SOAPAction", "\"\""}, {"Accept", "text/xml"}};
  const THttpRespuesta r = EnviarPost(s);
  // Only status 200 counts as success.
  if (r.Estado == 200) return RetornoSoapRpc(r.Cuerpo);
  // A Fault travels with an error status and is reported as such; anything else is the HTTP failure.
  TXmlExternoPtr doc = ParsearXmlExterno(r.Cuerpo);
  // Called only for its throw: a Fault raises ESoapFault and a missing Body raises ESoapError; an
  // envelope with a Body and no Fault falls through to the status error.
  if (doc && EsElemento(xmlDocGetRootElement(doc.get()), kSoapEnvelopeNS, "Envelope"))
    CuerpoSinFalla(doc.get());
  throw ESoapError(QStringLiteral("El servicio %1 respondió %2").arg(FUrl, r.LineaEstado));
}

}  // namespace vorelin
