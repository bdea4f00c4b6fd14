#pragma once
// The withholding groups of a document: the lines that carry a change-of-taxpayer product
// code, grouped by retention tax code and rate, with the sum of their rounded nets.

#include "base/Exception.h"

#include <QMap>
#include <QString>

#include <cstdint>

namespace vorelin {

class TDocumento;

VORELIN_DECLARE_EXCEPTION(EVorelinImpuestoCPCSInvalido, Exception);

struct TItemRetenciones {
  int32_t FCodigo = 0;  // SII code of the retention tax
  int32_t FTasa = 0;    // percent
  int64_t FMonto = 0;   // base amount in pesos
};

// Keyed by "code_rate" (code 15 at 19 % is "15_19").
using TListadoRetenciones = QMap<QString, TItemRetenciones>;

// Raises EVorelinImpuestoCPCSInvalido for a line whose product code has neither a partial
// nor a total change-of-taxpayer tax code.
TListadoRetenciones ObtenerRetenciones(const TDocumento& Documento);

}  // namespace vorelin
