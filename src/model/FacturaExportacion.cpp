/*
 * Names the two export invoice classes and checks an export invoice's customs data before it is
 * issued. ValidarParaEmision runs the exempt invoice's checks first. It then gathers every broken
 * rule into one list instead of stopping at the first, so all missing fields come back in a single
 * exception.
 */
#include "model/FacturaExportacion.h"

#include <QStringList>

namespace vorelin {

QString TFacturaExportacion::getNombreDocumento() const {
  return NombreTipoDocumento(tdFacturaExportacion);
}
QString TFacturaExportacionElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdFacturaExportacionElectronica);
}

void TFacturaExportacion::ValidarParaEmision() {
  TFacturaExenta::ValidarParaEmision();
  const TDatosAduanas& a = DatosAduanas();
  const TIndicadorServicio ind = IndicadorServicio();
  QStringList errores;
  if (a.TpoMoneda <= 0) errores << QStringLiteral("Debe especificar Tipo de Moneda");
  if (ind == tisFacturaServiciosPeriodicosDomiciliarios || ind == tisFacturaOtrosServiciosPeriodicos)
    errores << QString::fromUtf8("Tipo de Indicador de Servicio no aplica para factura de exportación");
  if (ind != tisServiciosHoteleria) {
    if (a.CodViaTransp <= 0)
      errores << QString::fromUtf8("Vía de Transporte obligatorio para factura de exportación");
    if (a.CodPtoEmbarque <= 0)
      errores << QString::fromUtf8("Puerto de Embarque obligatorio para factura de exportación");
    if (a.CodPtoDesemb <= 0)
      errores << QString::fromUtf8("Puerto de Desembarque obligatorio para factura de exportación");
  }
  // Only these three indicators count as services. Any other indicator, including one not set, is
  // treated as an export of goods and needs the sale modality, clause and clause total.
  const bool servicios = ind == tisFacturaServicios || ind == tisServiciosHoteleria ||
                         ind == tisServicioTransporteTerrestreInternacional;
  if (!servicios) {
    if (a.CodModVenta <= 0)
      errores << QString::fromUtf8(
          "Código de Modalidad de Venta obligatorio para factura de exportación de bienes");
    if (a.CodClauVenta <= 0)
      errores << QString::fromUtf8(
          "Código de Cláusula de Venta obligatorio para factura de exportación de bienes");
    // A clause total of zero counts as missing, and so does a negative one.
    if (a.TotClauVenta <= Currency())
      errores << QString::fromUtf8(
          "Total Cláusula de Venta obligatorio para factura de exportación de bienes");
  }
  // Nothing is thrown when every rule passes. The separator goes only between messages, so two
  // failures give "A\r\n - B" with nothing before the first.
  if (!errores.isEmpty())
    throw EVorelinDatosFacturaExportacionIncorrectos(errores.join(QStringLiteral("\r\n - ")));
}

}  // namespace vorelin
