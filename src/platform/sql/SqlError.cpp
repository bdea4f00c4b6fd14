/*
 * Turns failures reported by the driver into ESqlError. The native code picks the kind through
 * SqlErrorKindFromNative, and buildMessage joins the trimmed text, the code and the trimmed
 * statement. The QSqlError overload only picks the text and the code, then hands them to the int
 * overload, which builds the exception.
 */
#include "platform/sql/SqlError.h"

#include <QSqlError>

namespace vorelin {

namespace {
// With text "Duplicate entry", code 1062 and a statement, this gives "Error de base de datos:
// Duplicate entry (error 1062)" followed by a line "Sentencia: <statement>". A zero code or an
// empty statement leaves out its part.
QString buildMessage(const QString& driverText, int code, const QString& statement) {
  QString m = QStringLiteral("Error de base de datos: %1").arg(driverText.trimmed());
  if (code != 0) m += QStringLiteral(" (error %1)").arg(code);
  if (!statement.isEmpty()) m += QStringLiteral("\nSentencia: %1").arg(statement.trimmed());
  return m;
}
}  // namespace

ESqlError::ESqlError(QString message, TSqlErrorKind kind, int nativeCode, QString statement)
    : Exception(std::move(message)), FKind(kind), FNativeCode(nativeCode), FStatement(std::move(statement)) {}

// Any code not listed here, including 0, gives Other.
TSqlErrorKind SqlErrorKindFromNative(int nativeCode) {
  switch (nativeCode) {
    case 1062:
    case 1586:
      return TSqlErrorKind::DuplicateKey;
    case 1451:
    case 1452:
      return TSqlErrorKind::ForeignKey;
    case 1213:  // ER_LOCK_DEADLOCK: the server rolled the transaction back
      return TSqlErrorKind::TransactionUndone;
    case 2006:  // CR_SERVER_GONE_ERROR
    case 2013:  // CR_SERVER_LOST
    case 2055:  // CR_SERVER_LOST_EXTENDED
    case 1053:  // ER_SERVER_SHUTDOWN
    case 1927:  // ER_CONNECTION_KILLED
    case 4031:  // ER_CLIENT_INTERACTION_TIMEOUT
      return TSqlErrorKind::ConnectionLost;
    default:
      return TSqlErrorKind::Other;
  }
}

// An empty or non-numeric native code gives 0, so the message then carries no "(error …)" part.
int SqlNativeCode(const QSqlError& error) {
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok);
  return ok ? code : 0;
}

// The server's own text is preferred, and the driver's text is used only when the server gave
// none.
ESqlError MakeSqlError(const QSqlError& error, const QString& statement) {
  QString text = error.databaseText();
  if (text.isEmpty()) text = error.driverText();
  return MakeSqlError(SqlNativeCode(error), text, statement);
}

ESqlError MakeSqlError(int nativeCode, const QString& driverText, const QString& statement) {
  return ESqlError(buildMessage(driverText, nativeCode, statement), SqlErrorKindFromNative(nativeCode),
                   nativeCode, statement);
}

}  // namespace vorelin
