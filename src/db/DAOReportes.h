#pragma once
// The stored report templates (table `reportes`): one row per template name with its
// description and its serialised form (the report module's JSON, as bytes).

#include "platform/sql/SqlConnection.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorelin {

struct TReporteAlmacenado {
  QString Nombre;
  QString Descripcion;
  QByteArray Datos;  // empty for a NULL column
};

// The row of that name (query adqReportes); nothing when there is none.
std::optional<TReporteAlmacenado> LeerReporteAlmacenado(TSqlConnection& Conn, const QString& Nombre);
// Inserts the row, or replaces description and data of the row of that name, and commits
// (inside a caller's transaction it joins it). The description keeps its first 255 characters.
void GuardarReporteAlmacenado(TSqlConnection& Conn, const TReporteAlmacenado& Reporte);

}  // namespace vorelin
