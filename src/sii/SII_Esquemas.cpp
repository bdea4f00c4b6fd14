/*
 * Compiles the SII's XSD schemas from copies embedded in the program and validates libxml2
 * documents against them. TEsquemaCompilado compiles each schema once, on first request. While it
 * compiles, it installs an entity loader that serves the embedded files for includes and imports,
 * and a mutex serialises that process-wide swap. ValidarEsquemaSII collects every validator
 * finding with the element's path and, by default, a Spanish rewording of common libxml2 messages;
 * ExigirEsquemaSII turns the first finding into an exception. ExigirEsquemaDTE and
 * CopiaEnNamespaceSII let a DTE written without a namespace be checked: the first changes the tree
 * only during validation, the second changes a copy.
 */
#include "sii/SII_Esquemas.h"

#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

namespace vorelin {

namespace esquemas_sii {
// One embedded schema file: its name below kRaizEsquemas, its bytes and their length.
struct TArchivoEsquema {
  const char* Nombre;
  const unsigned char* Datos;
  std::size_t Largo;
};
extern const TArchivoEsquema kArchivosEsquema[];
extern const std::size_t kNumeroArchivosEsquema;
}  // namespace esquemas_sii

namespace {

// The schemas are read under this path, which the loader below serves from the embedded
// copies; no file of that name exists, so nothing is ever read from disk or network.
constexpr const char* kRaizEsquemas = "/vorelin-esquemas-sii/";

// The URL must start with kRaizEsquemas and the rest must equal a table name exactly, so
// "/vorelin-esquemas-sii/DTE_v10.xsd" finds "DTE_v10.xsd"; a null URL or any other prefix finds
// nothing.
const esquemas_sii::TArchivoEsquema* ArchivoEsquema(const char* url) {
  if (!url) return nullptr;
  const std::size_t raiz = std::strlen(kRaizEsquemas);
  if (std::strncmp(url, kRaizEsquemas, raiz) != 0) return nullptr;
  const char* nombre = url + raiz;
  for (std::size_t i = 0; i < esquemas_sii::kNumeroArchivosEsquema; ++i)
    if (std::strcmp(esquemas_sii::kArchivosEsquema[i].Nombre, nombre) == 0)
      return &esquemas_sii::kArchivosEsquema[i];
  return nullptr;
}

// libxml2 resolves a schema's includes and imports through the process-wide entity loader.
// While the schemas compile, this loader serves the embedded files and passes every other
// request to the loader that was installed before.
xmlExternalEntityLoader gCargadorAnterior = nullptr;

// Requests for anything but an embedded file go to the previous loader, or fail when there was
// none.
xmlParserInputPtr CargadorEsquemas(const char* URL, const char* ID, xmlParserCtxtPtr ctxt) {
  const esquemas_sii::TArchivoEsquema* archivo = ArchivoEsquema(URL);
  if (!archivo) return gCargadorAnterior ? gCargadorAnterior(URL, ID, ctxt) : nullptr;
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateMem(reinterpret_cast<const char*>(archivo->Datos),
                                    static_cast<int>(archivo->Largo), XML_CHAR_ENCODING_NONE);
  if (!buffer) return nullptr;
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
  // If the stream cannot be made, the buffer is freed here; otherwise the input takes it.
  if (!input) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  // The input keeps the URL as its file name, so includes named relative to it resolve under
  // kRaizEsquemas and come back to this loader.
  input->filename = reinterpret_cast<const char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(URL)));
  return input;
}

// Keeps only the first compile error, trimmed, in the QString behind datos; later ones are
// dropped.
void AnotarError(void* datos, xmlErrorPtr error) {
  auto* texto = static_cast<QString*>(datos);
  if (!error || !error->message || !texto->isEmpty()) return;
  *texto = QString::fromUtf8(error->message).trimmed();
}

// The constructor does not throw when compilation fails: the error is kept, and Schema() raises
// EVorelinEsquemaSII on every call, so each validation with a broken schema fails with the same
// message.
class TEsquemaCompilado {
 public:
  explicit TEsquemaCompilado(const char* Archivo) {
    // One mutex shared by all instances, because the entity loader is global to the process and
    // two compilations must not overwrite each other's saved loader.
    static std::mutex cargador;
    std::lock_guard lock(cargador);
    gCargadorAnterior = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(CargadorEsquemas);
    const QByteArray url = QByteArray(kRaizEsquemas) + Archivo;
    xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(url.constData());
    if (ctxt) {
      xmlSchemaSetParserStructuredErrors(ctxt, AnotarError, &FError);
      FSchema = xmlSchemaParse(ctxt);
      xmlSchemaFreeParserCtxt(ctxt);
    }
    // Restored right after parsing, so the embedded files are served only while a schema compiles.
    xmlSetExternalEntityLoader(gCargadorAnterior);
    // A failure that reported no message still gets a detail text for Schema()'s exception.
    if (!FSchema && FError.isEmpty()) FError = QStringLiteral("sin detalle");
    FArchivo = QString::fromLatin1(Archivo);
  }
  ~TEsquemaCompilado() {
    if (FSchema) xmlSchemaFree(FSchema);
  }
  TEsquemaCompilado(const TEsquemaCompilado&) = delete;
  TEsquemaCompilado& operator=(const TEsquemaCompilado&) = delete;

  xmlSchemaPtr Schema() const {
    if (!FSchema)
      throw EVorelinEsquemaSII(
          QStringLiteral("No se pudo cargar el esquema del SII %1: %2").arg(FArchivo, FError));
    return FSchema;
  }

 private:
  xmlSchemaPtr FSchema = nullptr;
  QString FError;
  QString FArchivo;
};

// Any value other than the five named ones returns the DTE schema.
const TEsquemaCompilado& Compilado(TEsquemaSII Esquema) {
  // Function-local statics: compiled once, on first use, safely from any thread.
  if (Esquema == TEsquemaSII::EnvioDTE) {
    static const TEsquemaCompilado envio("EnvioDTE_v10.xsd");
    return envio;
  }
  if (Esquema == TEsquemaSII::Boleta) {
    static const TEsquemaCompilado boleta("BoletaDTE_v11.xsd");
    return boleta;
  }
  if (Esquema == TEsquemaSII::EnvioBOLETA) {
    static const TEsquemaCompilado envioBoletas("EnvioBOLETA_v11.xsd");
    return envioBoletas;
  }
  if (Esquema == TEsquemaSII::RespuestaDTE) {
    static const TEsquemaCompilado respuesta("RespuestaEnvioDTE_v10.xsd");
    return respuesta;
  }
  if (Esquema == TEsquemaSII::EnvioRecibos) {
    static const TEsquemaCompilado recibos("EnvioRecibos_v10.xsd");
    return recibos;
  }
  static const TEsquemaCompilado dte("DTE_v10.xsd");
  return dte;
}

QString NombreLocal(const xmlNode* n) {
  return QString::fromUtf8(reinterpret_cast<const char*>(n->name));
}

// The element's path below the root, with the position among equally named siblings where
// there are several.
QString Ruta(const xmlNode* node) {
  QStringList partes;
  for (const xmlNode* n = node;
       n && n->type == XML_ELEMENT_NODE && n->parent && n->parent->type == XML_ELEMENT_NODE; n = n->parent) {
    int posicion = 0;
    int iguales = 0;
    for (const xmlNode* s = n->parent->children; s; s = s->next) {
      if (s->type != XML_ELEMENT_NODE || !xmlStrEqual(s->name, n->name)) continue;
      ++iguales;
      if (s == n) posicion = iguales;
    }
    QString parte = NombreLocal(n);
    if (iguales > 1) parte += QStringLiteral("[%1]").arg(posicion);
    partes.prepend(parte);
  }
  return partes.join(QLatin1Char('/'));
}

// Patron is matched against the message after the "Element '…': " prefix has been cut off.
struct TTraduccion {
  QRegularExpression Patron;
  QString Texto;  // %1, %2 … stand for the captured groups
};

// The usual findings of the validator in the form users read them.
const std::vector<TTraduccion>& Traducciones() {
  // Built once on first use; Traducir takes the first pattern that matches.
  static const std::vector<TTraduccion> t = [] {
    std::vector<TTraduccion> v;
    // DotMatchesEverythingOption lets ".*" run across line breaks inside quoted values.
    const auto add = [&v](const char* patron, const char* texto) {
      v.push_back(
          {QRegularExpression(QString::fromUtf8(patron), QRegularExpression::DotMatchesEverythingOption),
           QString::fromUtf8(texto)});
    };
    add("^\\[facet 'maxLength'\\] The value(?: '.*')? has a length of '(\\d+)'; this exceeds the allowed "
        "maximum "
        "length of '(\\d+)'\\.$",
        "el texto tiene %1 caracteres y el máximo es %2");
    add("^\\[facet 'minLength'\\] The value(?: '.*')? has a length of '(\\d+)'; this underruns the allowed "
        "minimum "
        "length of '(\\d+)'\\.$",
        "el texto tiene %1 caracteres y el mínimo es %2");
    add("^\\[facet 'enumeration'\\] The value '(.*)' is not an element of the set .*$",
        "el valor '%1' no está entre los que el SII admite");
    add("^\\[facet 'maxInclusive'\\] The value '(.*)' is greater than the maximum value allowed "
        "\\('(.*)'\\)\\.$",
        "el valor %1 es mayor que el máximo admitido (%2)");
    add("^\\[facet 'minInclusive'\\] The value '(.*)' is less than the minimum value allowed "
        "\\('(.*)'\\)\\.$",
        "el valor %1 es menor que el mínimo admitido (%2)");
    add("^\\[facet 'totalDigits'\\] The value '(.*)' has more digits than are allowed \\('(\\d+)'\\)\\.$",
        "el valor %1 tiene más dígitos que los %2 admitidos");
    add("^\\[facet 'fractionDigits'\\] The value '(.*)' has more fractional digits than are allowed "
        "\\('(\\d+)'\\)\\.$",
        "el valor %1 tiene más decimales que los %2 admitidos");
    add("^\\[facet 'pattern'\\] The value '(.*)' is not accepted by the pattern .*$",
        "el valor '%1' no tiene la forma que el SII exige");
    add("^'(.*)' is not a valid value of the (?:local )?(?:atomic|union|list) type.*$",
        "el valor '%1' no es válido para este campo");
    add("^This element is not expected\\. Expected is (?:one of )?\\( (.*) \\)\\.$",
        "el elemento no corresponde en este lugar (se esperaba %1)");
    add("^This element is not expected\\.$", "el elemento no corresponde en este lugar");
    add("^Missing child element\\(s\\)\\. Expected is (?:one of )?\\( (.*) \\)\\.$",
        "falta un elemento obligatorio (%1)");
    add("^The attribute '(.*)' is required but missing\\.$", "falta el atributo obligatorio %1");
    return v;
  }();
  return t;
}

// With "[facet 'maxLength'] The value has a length of '45'; this exceeds the allowed maximum
// length of '40'." the first pattern captures 45 and 40, giving "el texto tiene 45 caracteres y el
// máximo es 40".
QString Traducir(const QString& mensaje) {
  for (const TTraduccion& t : Traducciones()) {
    const QRegularExpressionMatch m = t.Patron.match(mensaje);
    if (!m.hasMatch()) continue;
    QStringList valores;
    for (int i = 1; i <= m.lastCapturedIndex(); ++i) {
      QString valor = m.captured(i);
      // Expected names come with their namespace in braces.
      valor.remove(QRegularExpression(QStringLiteral("\\{[^}]*\\}")));
      valores << valor;
    }
    // All values in one call: a value that holds "%2" is not taken for a placeholder.
    if (valores.size() == 1) return t.Texto.arg(valores[0]);
    if (valores.size() == 2) return t.Texto.arg(valores[0], valores[1]);
    // Reached by patterns without groups, whose text is returned as written.
    return t.Texto;
  }
  // A message that matches no pattern is returned in libxml2's own wording.
  return mensaje;
}

// The findings of one validation, and whether their messages are reworded.
struct THallazgos {
  QList<TErrorEsquemaSII> Lista;
  bool Traducir = true;
};

// Keeps every finding, unlike AnotarError. The "Element …" prefix is cut off before translation,
// and a named attribute extends the path, as in "Documento/@ID"; a finding on something other than
// an element has an empty path.
void AnotarHallazgo(void* datos, xmlErrorPtr error) {
  if (!error || !error->message) return;
  auto* h = static_cast<THallazgos*>(datos);
  QString mensaje = QString::fromUtf8(error->message).trimmed();
  QString atributo;
  // "Element '{ns}Name': …" or "Element '{ns}Name', attribute 'ID': …".
  static const QRegularExpression prefijo(QStringLiteral("^Element '[^']*'(?:, attribute '([^']*)')?: "));
  const QRegularExpressionMatch m = prefijo.match(mensaje);
  if (m.hasMatch()) {
    atributo = m.captured(1);
    mensaje = mensaje.mid(m.capturedLength());
  }
  TErrorEsquemaSII e;
  const auto* nodo = static_cast<const xmlNode*>(error->node);
  e.Ruta = nodo && nodo->type == XML_ELEMENT_NODE ? Ruta(nodo) : QString();
  if (!atributo.isEmpty()) e.Ruta += QStringLiteral("/@") + atributo;
  e.Mensaje = h->Traducir ? Traducir(mensaje) : mensaje;
  h->Lista.append(e);
}

}  // namespace

// An empty list means the document is valid. A nonzero result without any finding still yields one
// entry with an empty path and the code, so callers can rely on the list being empty.
QList<TErrorEsquemaSII> ValidarEsquemaSII(xmlDoc* Doc, TEsquemaSII Esquema, bool Traducir) {
  if (!Doc) throw EXMLError(QStringLiteral("No XML document available."));
  // Throws here if that schema did not compile, before any validation context exists.
  xmlSchemaPtr schema = Compilado(Esquema).Schema();
  THallazgos hallazgos;
  hallazgos.Traducir = Traducir;
  xmlSchemaValidCtxtPtr ctxt = xmlSchemaNewValidCtxt(schema);
  if (!ctxt) throw EVorelinEsquemaSII(QStringLiteral("Sin memoria para validar contra el esquema del SII"));
  xmlSchemaSetValidStructuredErrors(ctxt, AnotarHallazgo, &hallazgos);
  const int rc = xmlSchemaValidateDoc(ctxt, Doc);
  xmlSchemaFreeValidCtxt(ctxt);
  if (rc != 0 && hallazgos.Lista.isEmpty())
    hallazgos.Lista.append(
        {QString(), QStringLiteral("el documento no se pudo validar (código %1)").arg(rc)});
  return hallazgos.Lista;
}

// Only the first finding enters the message; when its path is empty, the location part is omitted.
void ExigirEsquemaSII(xmlDoc* Doc, TEsquemaSII Esquema, const QString& Que) {
  const QList<TErrorEsquemaSII> errores = ValidarEsquemaSII(Doc, Esquema);
  if (errores.isEmpty()) return;
  const TErrorEsquemaSII& e = errores.first();
  if (e.Ruta.isEmpty())
    throw EVorelinEsquemaSII(QStringLiteral("%1 no cumple el esquema del SII: %2").arg(Que, e.Mensaje));
  throw EVorelinEsquemaSII(
      QStringLiteral("%1 no cumple el esquema del SII en %2: %3").arg(Que, e.Ruta, e.Mensaje));
}

namespace {

// The elements without namespace placed in the SII's while the object lives; then the tree is
// as it was (the elements' namespace pointers and the root's declarations).
class TNamespaceSIITemporal {
 public:
  explicit TNamespaceSIITemporal(xmlDoc* Doc) {
    xmlNode* raiz = xmlDocGetRootElement(Doc);
    if (!raiz || raiz->ns) return;
    for (const xmlNs* d = raiz->nsDef; d; d = d->next)
      if (!d->prefix) return;  // a default namespace of its own: validated as it stands
    FRaiz = raiz;
    FNs = xmlNewNs(raiz, reinterpret_cast<const xmlChar*>(kSIINamespace), nullptr);
    if (!FNs) throw EXMLError(QStringLiteral("Sin memoria para validar el DTE"));
    // Depth-first with an explicit stack, so a deep document does not recurse.
    std::vector<xmlNode*> pendientes{raiz};
    while (!pendientes.empty()) {
      xmlNode* n = pendientes.back();
      pendientes.pop_back();
      if (!n->ns) {
        n->ns = FNs;
        FElementos.push_back(n);
      }
      for (xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) pendientes.push_back(c);
    }
  }
  ~TNamespaceSIITemporal() {
    if (!FRaiz) return;
    for (xmlNode* n : FElementos) n->ns = nullptr;
    // Walks the root's declaration list to the one added, since other declarations may come before
    // it.
    xmlNs** enlace = &FRaiz->nsDef;
    while (*enlace && *enlace != FNs) enlace = &(*enlace)->next;
    if (*enlace) *enlace = FNs->next;
    FNs->next = nullptr;
    xmlFreeNs(FNs);
  }
  TNamespaceSIITemporal(const TNamespaceSIITemporal&) = delete;
  TNamespaceSIITemporal& operator=(const TNamespaceSIITemporal&) = delete;

 private:
  xmlNode* FRaiz = nullptr;
  xmlNs* FNs = nullptr;
  std::vector<xmlNode*> FElementos;
};

}  // namespace

// The object lives until validation returns or throws, so the caller's tree is restored either
// way.
void ExigirEsquemaDTE(xmlDoc* Dte, const QString& Que) {
  if (!Dte) throw EXMLError(QStringLiteral("No XML document available."));
  TNamespaceSIITemporal enNamespace(Dte);
  ExigirEsquemaSII(Dte, TEsquemaSII::DTE, Que);
}

// Unlike ExigirEsquemaDTE, the changes stay, on a deep copy the caller owns. A default declaration
// of the SII namespace on the root is reused; a prefixed one is not, and a new default declaration
// is added instead.
TXmlDocPtr CopiaEnNamespaceSII(xmlDoc* Doc) {
  if (!Doc || !xmlDocGetRootElement(Doc)) throw EXMLError(QStringLiteral("No XML document available."));
  TXmlDocPtr copia(xmlCopyDoc(Doc, 1));
  if (!copia) throw EXMLError(QStringLiteral("Sin memoria para copiar el documento XML"));
  xmlNode* raiz = xmlDocGetRootElement(copia.get());
  const auto* sii = reinterpret_cast<const xmlChar*>(kSIINamespace);
  xmlNs* ns = xmlSearchNsByHref(copia.get(), raiz, sii);
  if (!ns || ns->prefix) ns = xmlNewNs(raiz, sii, nullptr);
  // Another default namespace on the root: the elements stay where they are and the schema
  // refuses them.
  if (!ns) return copia;
  std::vector<xmlNode*> pendientes{raiz};
  while (!pendientes.empty()) {
    xmlNode* n = pendientes.back();
    pendientes.pop_back();
    // Only elements without a namespace change; elements in other namespaces, and every attribute,
    // keep theirs.
    if (!n->ns) n->ns = ns;
    for (xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) pendientes.push_back(c);
  }
  return copia;
}

}  // namespace vorelin
