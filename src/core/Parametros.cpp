/*
 * Holds the process-wide TParametros pointer, which it neither creates nor frees, and the setters
 * that filter the rate and rebuild the identifier.
 */
#include "core/Parametros.h"

namespace vorelin {

namespace {
TParametros* GParametros = nullptr;
}

void TParametros::setIVA(double newIVA) {
  if (newIVA > 0 && newIVA < 99) FIVA = newIVA;
}

void TParametros::setRUT(int32_t newRUT) {
  FRUT = std::make_unique<TRUT>(newRUT);
}

TParametros* GlobalParametros() {
  return GParametros;
}
void SetGlobalParametros(TParametros* Parametros) {
  GParametros = Parametros;
}

}  // namespace vorelin
