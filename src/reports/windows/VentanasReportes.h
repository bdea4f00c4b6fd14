#pragma once
// The windows of the report module: the preview of a document (modal; printing and PDF export
// from its toolbar), printing without a dialog on the default printer, and the template
// designer. The program installs them once at start-up (InstalarVentanasReportes); a process
// without windows (automation) leaves them out and only exports.
//
// The main window's "Editar plantillas" submenu: AccionesEditarPlantillas gives its actions
// (name, caption, template) and EditarPlantilla runs one.

#include "reports/ReportsModule.h"

#include <QList>
#include <QString>

class QWidget;

namespace vorelin {

class TVentanasReportesQt : public IVentanasReportes {
 public:
  void MostrarVistaPrevia(std::unique_ptr<TReport> Reporte) override;
  bool ImprimirSinDialogo(const TReport& Reporte) override;
  void Disenar(TReportsModule& Modulo, const QString& Plantilla) override;
};

// Installs the Qt windows for the module (idempotent).
void InstalarVentanasReportes();

struct TAccionEditarPlantilla {
  QString Nombre;  // the action's name (its permission key)
  QString Caption;
  QString Plantilla;  // the module's template
};
// The template actions of the main window, in the order of its submenu.
const QList<TAccionEditarPlantilla>& AccionesEditarPlantillas();
// Opens the designer on the template of the process-wide module (installing the windows when
// needed); raises what loading the templates raises.
void EditarPlantilla(const QString& Plantilla);

}  // namespace vorelin
