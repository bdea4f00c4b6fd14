/*
 * Works a fuel line's gross amount back into its parts: the fuel taxes come from the quantity
 * alone, are subtracted from the gross, and the rest divided by 1.19 gives the net, from which the
 * VAT and unit prices follow. CalcularNeto runs CalcularImpuestosGasolina first, so each tax's
 * stored amount is refreshed before the net is derived. The quantity for a gross amount is a plain
 * division by the unit price.
 */
#include "model/ImpuestoGasolinaHelper.h"

#include "model/CalculaDetalle.h"

namespace vorelin {

bool TImpuestoGasolinaHelper::EsImpuestoCombustibles(int32_t Codigo) {
  return Codigo == 28 || Codigo == 35 || Codigo == 51 || Codigo == 52;
}

int64_t TImpuestoGasolinaHelper::CalcularImpuestosGasolina(TDetalle& DetObj) {
  Currency suma;
  // Fuel taxes are computed from the quantity alone; the net handed to them is 0.
  const TDetalleDesc desc{DetObj.Cantidad().toDouble(), Currency()};
  for (const auto& imp : DetObj.impuestos()) {
    // Every tax of the line must be a fuel tax; the first one that is not stops the loop.
    if (!EsImpuestoCombustibles(imp->Codigo()))
      throw EVorelinImpuestoNoSoportado(
          QStringLiteral("Impuesto específico no soportado: %1 (%2)").arg(imp->Codigo()).arg(imp->Nombre()));
    imp->SetMonto(Currency::fromInt(imp->CalculaMonto(desc)));
    suma += imp->Monto();
  }
  return RedondearMonto(suma);
}

Currency TImpuestoGasolinaHelper::CalcularNeto(TDetalle& DetObj, int64_t Bruto) {
  // Checked before any tax is computed, so the divisions by the quantity further down never see
  // zero.
  if (DetObj.Cantidad().isZero())
    throw EVorelinCantidadNoPuedeSerCero(
        QStringLiteral("Cantidad en producto no puede ser menor o igual que cero"));
  const int64_t impuestos = CalcularImpuestosGasolina(DetObj);
  // (Bruto − T) / 1.19 with the divisor held in extended precision, rounded ties to even.
  const long double netoEscalado =
      static_cast<long double>(Bruto - impuestos) / 1.19L * static_cast<long double>(Currency::Scale);
  const Currency neto = Currency::fromScaled(RoundTiesToEven(netoEscalado));
  // The VAT is taken on the net rounded by RedondearMonto, while the stored net keeps its
  // decimals.
  TCalculaDetalle::SetIVA(DetObj,
                          AplicarTasa(Currency::fromInt(RedondearMonto(neto)), TCalculaDetalle::TasaIVA));
  TCalculaDetalle::SetNetoUnitario(DetObj, neto / DetObj.Cantidad());
  // The gross unit price divides the whole Bruto, fuel taxes included, by the quantity.
  TCalculaDetalle::SetBrutoUnitario(DetObj, Currency::fromInt(Bruto) / DetObj.Cantidad());
  TCalculaDetalle::SetMontoNeto(DetObj, neto);
  return DetObj.Neto();
}

Currency TImpuestoGasolinaHelper::CalcularCantidadDesdePrecioBrutoYUnitario(const TDetalle& /*DetObj*/,
                                                                            int64_t Bruto,
                                                                            Currency ValorUnitario) {
  // Rejected here so that the division below never gets a zero divisor.
  if (ValorUnitario.isZero())
    throw EVorelinValorUnitarioNoPuedeSerCero(QStringLiteral("Valor unitario no puede ser cero"));
  return Currency::fromInt(Bruto) / ValorUnitario;
}

}  // namespace vorelin
