#pragma once
// The templates of the report module: the built-in document templates shipped as resources
// (":/reports/plantillas/<name>.json", generated at build time by plantillas/generar.py), and
// the names that "plantillas.ini" and the table `reportes` may replace.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace vorelin {

class TReport;

struct TDefinicionPlantilla {
  QString Nombre;       // the template's component name (`reportFacturaElectronica`)
  QString Descripcion;  // what it prints, for the designer's title and the stored row
};

// The ten built-in document templates, in the order the designer offers them.
const QList<TDefinicionPlantilla>& PlantillasDocumentos();
// The fourteen names a stored template may replace (the document templates but
// `reportDefault`, and the book and monthly report templates).
QStringList PlantillasReemplazables();
// The built-in template of that name read from the resources; null for a name without one.
// Raises EReportTemplateError when the resource does not read (a build fault).
std::unique_ptr<TReport> CargarPlantillaIntegrada(const QString& Nombre);
// The description of a template name; empty when unknown.
QString DescripcionPlantilla(const QString& Nombre);

}  // namespace vorelin
