#pragma once
// Cutting one DTE out of a stored EnvioDTE envelope so that its signature still verifies.
//
// The DTE is copied element by element, never re-indented, under a root that carries the SII
// namespace declarations every stored DTE has (default SII namespace, xsi, schemaLocation
// "http://www.sii.cl/SiiDte DTE_v10.xsd", version "1.0"): the signed `Documento` keeps the
// canonical form it had when it was signed on its own.

#include "core/XMLUtils.h"

#include <QString>

#include <libxml/tree.h>

#include <cstdint>

namespace vorelin {

// An element of that local name in the SII namespace.
bool EsElementoSII(const xmlNode* n, const char* name);
// The first child element of that name in the SII namespace; nullptr when none.
xmlNode* HijoSII(xmlNode* parent, const char* name);
// The trimmed text of a node; empty for nullptr.
QString TextoNodoSII(xmlNode* n);
// The IdDoc of a DTE element (of its Documento, Liquidacion or Exportaciones branch).
xmlNode* IdDocDTE(xmlNode* dte);
// The first DTE under the envelope's SetDTE whose IdDoc has that TipoDTE and Folio.
xmlNode* BuscarDTEEnEnvio(xmlNode* envio, int64_t TipoDTE, int64_t Folio);
// A new document whose root is a copy of the DTE element with the SII namespace declarations,
// schemaLocation and version as its only attributes. Raises EXMLError.
TXmlDocPtr CopiaDTEConNamespaces(xmlNode* dte);

}  // namespace vorelin
