/*
 * Compares the stored schema version with kVersionBaseDatos and raises a different exception for
 * each direction of mismatch.
 */
#include "db/VersionBaseDatos.h"

#include "platform/sql/SqlQuery.h"

namespace vorelin {

int LeerVersionBaseDatos(TSqlConnection& conn) {
  TSqlQuery q(conn, QStringLiteral("select version from version"));
  q.open();
  // An empty table reads as 0. VerificarVersionBaseDatos then reports 0 as an old database, since
  // it is below 37.
  return q.next() ? q.asInt(QStringLiteral("version")) : 0;
}

bool VerificarVersionBaseDatos(TSqlConnection& conn) {
  const int version = LeerVersionBaseDatos(conn);
  if (version < kVersionBaseDatos)
    throw EVorelinVersionErrorDatabaseOld(
        QStringLiteral("La versión de la base de datos que está tratando de acceder es muy antigua"));
  if (version > kVersionBaseDatos)
    throw EVorelinVersionErrorClientOld(QStringLiteral(
        "Esta versión de Vorelin está desactualizada con respecto a la base de datos instalada. Por favor "
        "actualice la aplicación usando el menú de Buscar Actualizaciones"));
  return true;
}

}  // namespace vorelin
