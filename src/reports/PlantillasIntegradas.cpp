/*
 * Catalogs the built-in document templates and loads them from Qt resources. PlantillasDocumentos
 * is the name-and-description list that CargarPlantillaIntegrada and DescripcionPlantilla both
 * search by exact name. PlantillasReemplazables is a separate name list that also holds monthly
 * and book reports missing from the catalog, and it lacks "reportDefault".
 */
#include "reports/PlantillasIntegradas.h"

#include "platform/report/Report.h"

#include <QFile>

namespace vorelin {

const QList<TDefinicionPlantilla>& PlantillasDocumentos() {
  static const QList<TDefinicionPlantilla> kPlantillas = {
      {QStringLiteral("reportFacturaElectronica"), QStringLiteral("Documentos tributarios electrónicos")},
      {QStringLiteral("reportGuiaDespachoElectronica"), QStringLiteral("Guía de despacho electrónica")},
      {QStringLiteral("reportLiquidacionFactura"), QStringLiteral("Liquidación factura electrónica")},
      {QStringLiteral("reportFacturaExportacion"), QStringLiteral("Documentos de exportación electrónicos")},
      {QStringLiteral("reportBoletasSimples"), QStringLiteral("Boleta electrónica (rollo de 80 mm)")},
      {QStringLiteral("reportFactura"), QStringLiteral("Factura de venta en formulario preimpreso")},
      {QStringLiteral("reportCotizacion"), QStringLiteral("Cotización")},
      {QStringLiteral("reportOrdenDeCompra"), QStringLiteral("Orden de compra")},
      {QStringLiteral("reportGuiaDespacho"), QStringLiteral("Guía de despacho en papel")},
      {QStringLiteral("reportDefault"),
       QStringLiteral("Documento general (documentos recibidos y otros tipos)")},
  };
  return kPlantillas;
}

// Builds a new list on each call. A name here that is missing from the catalog, such as
// "reportLibroVentas", makes CargarPlantillaIntegrada return null.
QStringList PlantillasReemplazables() {
  return {QStringLiteral("reportCotizacion"),
          QStringLiteral("reportFactura"),
          QStringLiteral("reportVentasMensuales"),
          QStringLiteral("reportGuiaDespacho"),
          QStringLiteral("reportGuiaDespachoElectronica"),
          QStringLiteral("reportOrdenDeCompra"),
          QStringLiteral("reportComprasYVentasMes"),
          QStringLiteral("reportComprasMensuales"),
          QStringLiteral("reportFacturaElectronica"),
          QStringLiteral("reportLibroCompras"),
          QStringLiteral("reportLibroVentas"),
          QStringLiteral("reportLiquidacionFactura"),
          QStringLiteral("reportFacturaExportacion"),
          QStringLiteral("reportBoletasSimples")};
}

// An unknown name returns null without touching the resources. A catalogued name whose resource
// file cannot be opened throws instead.
std::unique_ptr<TReport> CargarPlantillaIntegrada(const QString& Nombre) {
  bool conocida = false;
  for (const TDefinicionPlantilla& p : PlantillasDocumentos()) conocida |= p.Nombre == Nombre;
  if (!conocida) return nullptr;
  QFile f(QStringLiteral(":/reports/plantillas/%1.json").arg(Nombre));
  if (!f.open(QIODevice::ReadOnly))
    throw EReportTemplateError(QStringLiteral("Falta la plantilla incorporada \"%1\"").arg(Nombre));
  auto r = TReport::LoadFromJson(f.readAll());
  // The name is set after loading, so the report carries the catalog name whatever its JSON holds.
  r->Name = Nombre;
  return r;
}

// Returns empty text for a name not in the catalog.
QString DescripcionPlantilla(const QString& Nombre) {
  for (const TDefinicionPlantilla& p : PlantillasDocumentos())
    if (p.Nombre == Nombre) return p.Descripcion;
  return {};
}

}  // namespace vorelin
