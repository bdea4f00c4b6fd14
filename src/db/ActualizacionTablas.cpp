// The tables the upgrade steps create, as they stand at the program's schema version: the
// definitions are those of the shipped db/schema-37.sql, embedded at build time.

#include "db/ActualizacionBaseDatos.h"
#include "db/Schema37Sql.h"

#include <QRegularExpression>

namespace vorelin::actualizacion_detalle {

QString DefinicionTabla(const QString& Tabla) {
  // The statement "CREATE TABLE <name> (" … up to the ";" that ends its last line. The server's own
  // counters (AUTO_INCREMENT = n) of the shipped file are left out: a created table starts at 1.
  static const QString esquema = QString::fromUtf8(kSchema37Sql);
  const QString inicio = QStringLiteral("CREATE TABLE ") + Tabla + QStringLiteral(" (");
  qsizetype desde = -1;
  for (qsizetype i = esquema.indexOf(inicio); i >= 0; i = esquema.indexOf(inicio, i + 1)) {
    if (i == 0 || esquema.at(i - 1) == QLatin1Char('\n')) {
      desde = i;
      break;
    }
  }
  if (desde < 0)
    throw EVorelinErrorActualizandoDatabase(QStringLiteral("Tabla sin definición: %1").arg(Tabla));
  const qsizetype hasta = esquema.indexOf(QStringLiteral(";\n"), desde);
  QString definicion = esquema.mid(desde, hasta - desde).trimmed();
  static const QRegularExpression contador(QStringLiteral(" AUTO_INCREMENT = \\d+"));
  definicion.remove(contador);
  return definicion;
}

}  // namespace vorelin::actualizacion_detalle
