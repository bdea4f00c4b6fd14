#pragma once
// Failures of the database layer. Every one carries the driver's native error code, the
// statement that failed (never its bound values) and a message built from both.

#include "base/Exception.h"

#include <QString>

class QSqlError;

namespace vorelin {

enum class TSqlErrorKind {
  Other,
  DuplicateKey,    // 1062 (and 1586, duplicate on a unique key named in the message)
  ForeignKey,      // 1451 (row still referenced), 1452 (referenced row missing)
  ConnectionLost,  // 2006, 2013 (and the server's own 1927/4031 "connection killed")
  ConnectFailed,   // the connection could not be opened
  Transaction,     // a transaction rolled back because of an inner failure
  // The connection was lost after a statement (or COMMIT) had been sent and before its reply
  // arrived: the server may or may not have applied it. Also a lost connection.
  OutcomeUnknown,
  // The server undid the whole transaction on its own (1213 deadlock, or a lock-wait timeout
  // 1205 when the server rolls the transaction back): nothing of it was kept, and the unit of
  // work may be started again from its beginning.
  TransactionUndone,
};

class ESqlError : public Exception {
 public:
  ESqlError(QString message, TSqlErrorKind kind, int nativeCode, QString statement);

  TSqlErrorKind kind() const noexcept { return FKind; }
  int nativeCode() const noexcept { return FNativeCode; }
  const QString& statement() const noexcept { return FStatement; }
  bool isDuplicateKey() const noexcept { return FKind == TSqlErrorKind::DuplicateKey; }
  bool isForeignKey() const noexcept { return FKind == TSqlErrorKind::ForeignKey; }
  bool isConnectionLost() const noexcept {
    return FKind == TSqlErrorKind::ConnectionLost || FKind == TSqlErrorKind::OutcomeUnknown;
  }
  bool isOutcomeUnknown() const noexcept { return FKind == TSqlErrorKind::OutcomeUnknown; }
  bool isTransactionUndone() const noexcept { return FKind == TSqlErrorKind::TransactionUndone; }

 private:
  TSqlErrorKind FKind;
  int FNativeCode;
  QString FStatement;
};

// Maps a native MariaDB error code to its kind.
TSqlErrorKind SqlErrorKindFromNative(int nativeCode);

// Native code of a Qt error (0 when the driver gave none).
int SqlNativeCode(const QSqlError& error);

// Builds the exception for a failed statement: "<driver text> (error <code>)" and the statement.
ESqlError MakeSqlError(const QSqlError& error, const QString& statement);
ESqlError MakeSqlError(int nativeCode, const QString& driverText, const QString& statement);

}  // namespace vorelin
