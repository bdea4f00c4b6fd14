/*
 * Finds one DTE inside an EnvioDTE tree by its TipoDTE and Folio and copies it into a document of
 * its own. The search helpers match only elements in the SII namespace. The path runs from SetDTE
 * through each DTE's Documento, Liquidacion or Exportaciones branch down to Encabezado/IdDoc. The
 * copy step then rebuilds the root's namespace declarations and attributes.
 */
#include "db/ExtraccionDTE.h"

#include "core/XMLUtils.h"
#include "platform/xml/XMLErrors.h"

namespace vorelin {

namespace {

// True only when the whole text parses as an integer equal to value; empty or non-numeric text
// gives false, so a DTE with a missing TipoDTE or Folio never matches.
bool enteroIgual(const QString& text, int64_t value) {
  bool ok = false;
  const qlonglong n = text.toLongLong(&ok);
  return ok && n == value;
}

}  // namespace

// An element with the right local name but with no namespace, or with another one, does not match.
bool EsElementoSII(const xmlNode* n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name) && n->ns &&
         xmlStrEqual(n->ns->href, BAD_CAST kSIINamespace);
}

xmlNode* HijoSII(xmlNode* parent, const char* name) {
  if (!parent) return nullptr;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (EsElementoSII(c, name)) return c;
  return nullptr;
}

QString TextoNodoSII(xmlNode* n) {
  return n ? NodeText(n).trimmed() : QString();
}

xmlNode* IdDocDTE(xmlNode* dte) {
  // The first branch found decides: a Documento without Encabezado gives nullptr even when a later
  // branch exists.
  for (const char* rama : {"Documento", "Liquidacion", "Exportaciones"})
    if (xmlNode* r = HijoSII(dte, rama)) return HijoSII(HijoSII(r, "Encabezado"), "IdDoc");
  return nullptr;
}

xmlNode* BuscarDTEEnEnvio(xmlNode* envio, int64_t TipoDTE, int64_t Folio) {
  xmlNode* set = HijoSII(envio, "SetDTE");
  if (!set) return nullptr;
  for (xmlNode* dte = set->children; dte; dte = dte->next) {
    if (!EsElementoSII(dte, "DTE")) continue;
    xmlNode* idDoc = IdDocDTE(dte);
    if (idDoc && enteroIgual(TextoNodoSII(HijoSII(idDoc, "TipoDTE")), TipoDTE) &&
        enteroIgual(TextoNodoSII(HijoSII(idDoc, "Folio")), Folio))
      return dte;
  }
  return nullptr;
}

TXmlDocPtr CopiaDTEConNamespaces(xmlNode* dte) {
  TXmlDocPtr doc = NewXMLDocument();
  // The copy declares on its root the namespaces it inherited from the envelope.
  xmlNode* root = xmlDocCopyNode(dte, doc.get(), 1);
  if (!root) throw EXMLError(QStringLiteral("Error extrayendo documento desde envío"));
  xmlDocSetRootElement(doc.get(), root);
  // The list is freed and nulled before any attribute is added, so none of the attributes the DTE
  // had inside the envelope reach the copy.
  xmlFreePropList(root->properties);
  root->properties = nullptr;
  xmlNs* sii = nullptr;
  xmlNs* xsi = nullptr;
  for (xmlNs* ns = root->nsDef; ns; ns = ns->next) {
    // An unprefixed SII declaration or an xsi prefix already bound to the XSI namespace is reused
    // rather than declared a second time.
    if (!ns->prefix && xmlStrEqual(ns->href, BAD_CAST kSIINamespace)) sii = ns;
    if (ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xsi") &&
        xmlStrEqual(ns->href, BAD_CAST kXSINamespace))
      xsi = ns;
  }
  if (!sii) sii = xmlNewNs(root, BAD_CAST kSIINamespace, nullptr);
  if (!sii) throw EXMLError(QStringLiteral("Error extrayendo documento desde envío"));
  xmlSetNs(root, sii);
  if (!xsi) xsi = xmlNewNs(root, BAD_CAST kXSINamespace, BAD_CAST "xsi");
  if (!xsi) throw EXMLError(QStringLiteral("Error extrayendo documento desde envío"));
  xmlNewNsProp(root, xsi, BAD_CAST "schemaLocation", BAD_CAST "http://www.sii.cl/SiiDte DTE_v10.xsd");
  xmlNewProp(root, BAD_CAST "version", BAD_CAST "1.0");
  return doc;
}

}  // namespace vorelin
