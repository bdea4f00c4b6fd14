/*
 * Names the settlement classes, refuses lines without a settled document kind, keeps the line
 * taxes as entered, and builds the reversing copy of a settlement. CrearAnulacion copies the
 * header and lines and attaches a reference back to the source. It then negates every line amount,
 * line tax and commission, and refreshes the totals without recomputing taxes, so the negated
 * figures stand.
 */
#include "model/FacturaLiquidacion.h"

#include "model/CalculaDetalle.h"

namespace vorelin {

QString TLiquidacionFactura::getNombreDocumento() const {
  return NombreTipoDocumento(tdLiquidacionFactura);
}
QString TLiquidacionFacturaElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdLiquidacionFacturaElectronica);
}

TDetalle& TLiquidacionFactura::Add(std::unique_ptr<TDetalle>&& detalle) {
  if (detalle->TipoDocLiq() <= 0)
    throw EVorelinLiquidacionFacturaItemDoc(QString::fromUtf8(
        "Líneas de detalle en liquidación factura deben contener tipo de documento liquidado"));
  return TDocumento::Add(std::move(detalle));
}

void TLiquidacionFactura::RefrescarTablaImpuestos(bool) {
  TDocumento::RefrescarTablaImpuestos(false);
}

std::unique_ptr<TLiquidacionFactura> TLiquidacionFactura::CrearAnulacion() const {
  auto anulacion = TDocumento::CrearCopia<TLiquidacionFactura>(*this, true);
  anulacion->SetNumeroDeFolio(0);
  anulacion->SetFecha(QDate::currentDate());

  auto ref = std::make_unique<TAttachment>(
      QString::number(TipoDocumentoACodigoSII(TipoDocumentoID())), QString::number(NumeroDeFolio()),
      QString::fromUtf8("Corrige montos de liquidación"), Fecha(), 0, false);
  // A settlement that has not been stored (ID 0) leaves the reference without a linked document
  // id.
  if (ID() > 0) ref->SetDocumentoReferidoID(ID());
  anulacion->Attach(std::move(ref));

  for (const auto& d : anulacion->FItems) {
    TCalculaDetalle::SetNetoUnitario(*d, -d->NetoUnitario());
    TCalculaDetalle::SetMontoNeto(*d, -d->Neto());
    TCalculaDetalle::SetIVA(*d, -d->IVA());
    int64_t adicionales = 0;
    for (const auto& imp : d->impuestos()) {
      imp->SetMonto(-imp->Monto());
      // The line's additional-tax total is the sum of the rounded negated amounts. For example,
      // taxes of 1500 and 300 give -1800.
      adicionales += RedondearMonto(imp->Monto());
    }
    TCalculaDetalle::SetImpuestosAdicionales(*d, adicionales);
  }
  TComisionesYOtrosCargos& comisiones = anulacion->ComisionesYOtrosCargos();
  for (int i = 0; i < comisiones.Count(); ++i) {
    TComision& c = comisiones[i];
    c.ValComNeto = -c.ValComNeto;
    c.ValComExe = -c.ValComExe;
    c.ValComIVA = -c.ValComIVA;
  }
  // Refreshing after the negation makes the reversal's totals follow its negated lines and
  // commissions.
  anulacion->RefrescarSinRecalcularImpuestos();
  return anulacion;
}

}  // namespace vorelin
