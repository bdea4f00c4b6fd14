#pragma once
// Fuel lines are sold at a gross price per litre that already holds the specific fuel taxes
// and the VAT. These class methods work back from such a gross amount: the line's fuel taxes
// from its quantity, the net amount left after taking them and the VAT out, and the quantity
// a gross amount buys at a price per unit.

#include "base/Currency.h"
#include "base/Exception.h"
#include "model/Detalle.h"

#include <cstdint>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinImpuestoNoSoportado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinCantidadNoPuedeSerCero, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinValorUnitarioNoPuedeSerCero, Exception);

class TImpuestoGasolinaHelper {
 public:
  // SII tax codes of fuel taxes: 28 diesel, 35 gasoline, 51 natural gas, 52 liquefied gas.
  static bool EsImpuestoCombustibles(int32_t Codigo);
  // Sum of the line's fuel taxes in pesos; stores each tax's amount. A tax that is not a
  // fuel tax raises EVorelinImpuestoNoSoportado (the taxes before it keep their new amounts).
  static int64_t CalcularImpuestosGasolina(TDetalle& DetObj);
  // Net amount for a gross amount: (Bruto − fuel taxes) / 1.19; sets the line's VAT, net unit
  // price, gross unit price (whole pesos, ties to even) and net amount. Subtotal, discount,
  // tax sum and gross amount are left for the caller to refresh.
  static Currency CalcularNeto(TDetalle& DetObj, int64_t Bruto);
  // Bruto / ValorUnitario (four decimals, ties to even); the line is not used.
  static Currency CalcularCantidadDesdePrecioBrutoYUnitario(const TDetalle& DetObj, int64_t Bruto,
                                                            Currency ValorUnitario);
};

}  // namespace vorelin
