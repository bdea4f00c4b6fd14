/*
 * Qt windows behind the report module's window hooks: a modal preview that takes ownership of the
 * report, printing of a report's prepared pages without a dialog, and a modal designer over one
 * template. InstalarVentanasReportes registers one process-wide instance with the module.
 * EditarPlantilla installs it before handing the template to the module's DesignReport, and
 * AccionesEditarPlantillas lists the templates the main window offers for editing.
 */
#include "reports/windows/VentanasReportes.h"

#include "platform/report/Report.h"
#include "platform/report/windows/ReportPreview.h"
#include "reports/windows/DesignReport.h"

#include <QApplication>

namespace vorelin {

void TVentanasReportesQt::MostrarVistaPrevia(std::unique_ptr<TReport> Reporte) {
  // The parent is whichever window is active at the time of the call, which may be none.
  auto* vista = new TReportPreview(std::move(Reporte), QApplication::activeWindow());
  vista->resize(1000, 900);
  vista->exec();  // the window frees itself (and the report) when it closes
}

bool TVentanasReportesQt::ImprimirSinDialogo(const TReport& Reporte) {
  // Prints the pages the report has already prepared, under the report's name, and returns what
  // PrintUnattended returns.
  return PrintUnattended(Reporte.Prepared(), Reporte.Name);
}

void TVentanasReportesQt::Disenar(TReportsModule& Modulo, const QString& Plantilla) {
  // The dialog lives on the stack: it exists only for the modal exec and is destroyed when Disenar
  // returns.
  TDesignReport disenador(Modulo, Plantilla, QApplication::activeWindow());
  disenador.exec();
}

void InstalarVentanasReportes() {
  // One instance for the whole process; the comparison only keeps it from being registered again
  // once it is the installed one.
  static TVentanasReportesQt ventanas;
  if (VentanasReportes() != &ventanas) EstablecerVentanasReportes(&ventanas);
}

const QList<TAccionEditarPlantilla>& AccionesEditarPlantillas() {
  // Built on the first call and shared afterwards. Each entry gives the action name, the caption
  // and the module's template name, in submenu order.
  static const QList<TAccionEditarPlantilla> k = {
      {QStringLiteral("acEditarFactura"), QStringLiteral("Factura de Venta"),
       QStringLiteral("reportFactura")},
      {QStringLiteral("acEditarCotizacion"), QStringLiteral("Cotización"),
       QStringLiteral("reportCotizacion")},
      {QStringLiteral("acEditarGuiaDespacho"), QStringLiteral("Guía de despacho"),
       QStringLiteral("reportGuiaDespacho")},
      {QStringLiteral("acEditarReporteOrdenDeCompra"), QStringLiteral("Orden de compra"),
       QStringLiteral("reportOrdenDeCompra")},
      {QStringLiteral("acEditarReporteGuiaDespachoElectronica"),
       QStringLiteral("Guía de Despacho Electrónica..."), QStringLiteral("reportGuiaDespachoElectronica")},
      {QStringLiteral("acEditarReporteFacturaElectronica"),
       QStringLiteral("Documentos Tributarios Electrónicos..."), QStringLiteral("reportFacturaElectronica")},
      {QStringLiteral("acEditarLiquidacionFactura"), QStringLiteral("Liquidación Factura Electrónica..."),
       QStringLiteral("reportLiquidacionFactura")},
      {QStringLiteral("acEditarPlantillaFacturaExportacion"),
       QStringLiteral("Documentos de Exportación Electrónicos..."),
       QStringLiteral("reportFacturaExportacion")},
      {QStringLiteral("acEditarBoletasSimples"), QStringLiteral("Boleta Electrónica..."),
       QStringLiteral("reportBoletasSimples")},
  };
  return k;
}

void EditarPlantilla(const QString& Plantilla) {
  InstalarVentanasReportes();
  GetReportsModule().DesignReport(Plantilla);
}

}  // namespace vorelin
