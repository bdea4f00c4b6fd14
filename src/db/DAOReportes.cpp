/*
 * Reads one stored report template by name through a named query, and writes one through a single
 * upsert statement inside a transaction. The upsert replaces description and data when the table
 * already has a row with that key, so saving a template twice under the same name does not add a
 * second row.
 */
#include "db/DAOReportes.h"

#include "db/NamedStatements.h"
#include "platform/sql/SqlQuery.h"

namespace vorelin {

namespace {

// One statement, so that two workstations saving the same template at once leave one row.
const char* const kGuardarReporte =
    "INSERT INTO reportes (reporte_nombre, reporte_descripcion, reporte_data) "
    "VALUES (:reporte_nombre, :reporte_descripcion, :reporte_data) "
    "ON DUPLICATE KEY UPDATE reporte_descripcion = VALUES(reporte_descripcion), reporte_data = "
    "VALUES(reporte_data)";

}  // namespace

std::optional<TReporteAlmacenado> LeerReporteAlmacenado(TSqlConnection& Conn, const QString& Nombre) {
  auto q = NewNamedQuery(Conn, QStringLiteral("adqReportes"));
  q->setText(QStringLiteral("reporte_nombre"), Nombre);
  q->open();
  if (!q->next()) return std::nullopt;
  TReporteAlmacenado r;
  r.Nombre = q->asString(QStringLiteral("reporte_nombre"));
  r.Descripcion = q->asString(QStringLiteral("reporte_descripcion"));
  // Datos stays a default empty array when the column is NULL, so a NULL and empty data look the
  // same to the caller.
  if (!q->isNull(QStringLiteral("reporte_data"))) r.Datos = q->asBlob(QStringLiteral("reporte_data"));
  return r;
}

void GuardarReporteAlmacenado(TSqlConnection& Conn, const TReporteAlmacenado& Reporte) {
  TSqlTransaction tx(Conn);
  TSqlQuery q(Conn, QString::fromLatin1(kGuardarReporte));
  q.setText(QStringLiteral("reporte_nombre"), Reporte.Nombre);
  q.setText(QStringLiteral("reporte_descripcion"), Reporte.Descripcion.left(255));
  q.setBlob(QStringLiteral("reporte_data"), Reporte.Datos);
  q.execute();
  tx.commit();
}

}  // namespace vorelin
