#pragma once
// Validation of what the engine builds against the SII's own XML schemas (DTE_v10.xsd,
// EnvioDTE_v10.xsd, RespuestaEnvioDTE_v10.xsd, EnvioRecibos_v10.xsd with Recibos_v10.xsd,
// SiiTypes_v10.xsd and xmldsignature_v10.xsd), with libxml2's schema
// validator. The schema files are embedded in the program (src/sii/xsd) and compiled once per
// process, on first use; the compiled schemas are shared read-only by every thread.
//
// A document the schema refuses is reported with the path of the first element it refuses,
// from the DTE's branch down ("Documento/Detalle[2]/NmbItem"), and the reason in Spanish, so
// that the user can correct the field.

#include "base/Exception.h"
#include "core/XMLUtils.h"

#include <QList>
#include <QString>

#include <libxml/tree.h>

namespace vorelin {

// A document that does not validate against the SII's schema; the message names the element.
VORELIN_DECLARE_EXCEPTION(EVorelinEsquemaSII, Exception);

enum class TEsquemaSII {
  DTE,           // one DTE: root DTE in the SII namespace
  EnvioDTE,      // an envelope of DTEs
  Boleta,        // one electronic receipt: root DTE of the receipt envelope's type
  EnvioBOLETA,   // an envelope of electronic receipts
  RespuestaDTE,  // a reception or commercial response (RespuestaEnvioDTE_v10.xsd)
  EnvioRecibos,  // a goods receipt acknowledgement (EnvioRecibos_v10.xsd)
};

struct TErrorEsquemaSII {
  QString Ruta;     // the refused element from below the root, "Documento/Detalle[2]/NmbItem"
  QString Mensaje;  // the reason, in Spanish where the validator's text is one of the usual ones
};

// The validator's findings, in document order (empty when Doc is valid). Raises
// EVorelinEsquemaSII when the schema itself cannot be compiled. Traducir false leaves the
// validator's own English texts (for callers that only look at which findings there are).
QList<TErrorEsquemaSII> ValidarEsquemaSII(xmlDoc* Doc, TEsquemaSII Esquema, bool Traducir = true);
// Raises EVorelinEsquemaSII "<Que> no cumple el esquema del SII en <ruta>: <motivo>" for the first
// finding.
void ExigirEsquemaSII(xmlDoc* Doc, TEsquemaSII Esquema, const QString& Que);

// ExigirEsquemaSII for a DTE written without namespace (as the builder signs it): validated as
// an envelope's root places it, in the SII namespace. The document is put in the namespace for
// the time of the check and left exactly as it was.
void ExigirEsquemaDTE(xmlDoc* Dte, const QString& Que);

// A copy of a DTE written without namespace (as the builder signs it) with every element that
// has no namespace placed in the SII's, as an envelope's root puts it: the form the schema
// describes.
TXmlDocPtr CopiaEnNamespaceSII(xmlDoc* Doc);

}  // namespace vorelin
