#pragma once
// The schema version of the database: read from the one-row table `version` and checked
// against the version this program speaks.

#include "base/Exception.h"
#include "platform/sql/SqlConnection.h"

namespace vorelin {

inline constexpr int kVersionBaseDatos = 37;

VORELIN_DECLARE_EXCEPTION(EVorelinVersionErrorDatabaseOld, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinVersionErrorClientOld, Exception);

// "select version from version": the first row's value, 0 when the table has no row. A
// missing table raises the database error.
int LeerVersionBaseDatos(TSqlConnection& conn);

// Reads the version again: true at 37; raises EVorelinVersionErrorDatabaseOld below and
// EVorelinVersionErrorClientOld above.
bool VerificarVersionBaseDatos(TSqlConnection& conn);

}  // namespace vorelin
