/*
 * Gives each invoice kind its display name through NombreTipoDocumento and enforces the line rules
 * of purchase and exempt invoices. A purchase invoice line must carry a retention, and certain
 * retentions also need a total or partial subject-change code. An exempt invoice line must be
 * exempt or non-billable. The exempt electronic invoice clears its tax sums and rejects any line
 * that has taxes.
 */
#include "model/Factura.h"

namespace vorelin {

QString TFacturaVenta::getNombreDocumento() const {
  return NombreTipoDocumento(tdFactura);
}
QString TCotizacion::getNombreDocumento() const {
  return NombreTipoDocumento(tdCotizacion);
}
QString TOrdenCompra::getNombreDocumento() const {
  return NombreTipoDocumento(tdOrdenCompra);
}
QString TDeclaracionIngreso::getNombreDocumento() const {
  return NombreTipoDocumento(tdDeclaracionIngreso);
}
QString TFacturaElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdFacturaElectronica);
}
QString TFacturaCompra::getNombreDocumento() const {
  return NombreTipoDocumento(tdFacturaCompra);
}
QString TFacturaCompraElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdFacturaCompraElectronica);
}
QString TFacturaExenta::getNombreDocumento() const {
  return NombreTipoDocumento(tdFacturaExenta);
}
QString TFacturaExentaTerritorioPreferencial::getNombreDocumento() const {
  return NombreTipoDocumento(tdFacturaExentaTerritorioPreferencial);
}
QString TFacturaExentaElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdFacturaExentaElectronica);
}

// Every check runs before TDocumento::Add, so on a throw detalle has not been moved from and the
// document is unchanged.
TDetalle& TFacturaCompra::Add(std::unique_ptr<TDetalle>&& detalle) {
  const auto& impuestos = detalle->impuestos();
  if (impuestos.empty())
    throw EVorelinDetalleFacturaCompraRequiereImpuesto(
        QString::fromUtf8("Items en factura de compra deben tener impuesto o retención"));
  bool conRetencion = false;
  for (const auto& imp : impuestos) {
    // Non-retention taxes are skipped. A line with taxes but no retention reaches the exception
    // below.
    if (!imp->Retencion()) continue;
    // Only the first retention decides.
    if (imp->RequiereCPCS() && imp->TasaFija() == 19) {
      const TProductoCambioSujeto* cpcs = detalle->CPCS();
      if (!cpcs) throw EVorelinDetalleFacturaCompraRequiereCPCS(QStringLiteral("Item sin CPCS"));
      if (cpcs->CodigoCambioSujetoTotal() == 0 && cpcs->CodigoCambioSujetoParcial() == 0)
        throw EVorelinDetalleFacturaCompraRequiereCPCS(
            QString::fromUtf8("Factura de Compra requiere código cambio sujeto total o parcial"));
    }
    conRetencion = true;
    break;
  }
  if (!conRetencion)
    throw EVorelinDetalleFacturaCompraRequiereImpuesto(QString::fromUtf8("Item sin impuesto retención"));
  return TDocumento::Add(std::move(detalle));
}

// A free function: the caller decides when a line is checked.
void RevisarLineaFacturaExenta(const TDetalle& detalle) {
  const TIndicadorFacturacionExencion ind = detalle.IndicadorExento();
  if (ind != tifExento && ind != tifNoFacturable)
    throw EVorelinFacturaExentaNoPuedeRecibirItemsNoExentos(
        QStringLiteral("Item para agregar a factura exenta debe ser exento"));
}

void TFacturaExentaElectronica::RefrescaTotalesImpuestos() {
  // The sums are cleared before the check, so after a throw they are already zero.
  FImpuestosAdicionales = 0;
  FIVARetenido = 0;
  FPorcentajeIVARetenido = 0;
  for (const auto& d : FItems)
    if (!d->impuestos().empty())
      throw EVorelinFacturaExentaNoPuedeTenerImpuestos(
          QStringLiteral("No se puede generar factura exenta con impuestos adicionales"));
}

}  // namespace vorelin
