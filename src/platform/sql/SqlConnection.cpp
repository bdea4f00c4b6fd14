#include "platform/sql/SqlConnection.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {
QAtomicInt gConnectionCounter{0};

std::string utf8(const QString& s) {
  return s.toStdString();
}

const QString kLostInTransaction = QStringLiteral(
    "Se perdió la conexión con el servidor de base de datos durante una transacción; la transacción "
    "fue deshecha y sus cambios no se guardaron. ");
}  // namespace

const QString TSqlConnection::SessionSqlMode = QStringLiteral(
    "STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION");

TBoundedRetryPolicy::TBoundedRetryPolicy(int maxAttempts, int pauseMs)
    : FMaxAttempts(maxAttempts), FPauseMs(pauseMs) {}

TReconnectAction TBoundedRetryPolicy::ConnectionLost(int attempt) {
  if (attempt > FMaxAttempts) return TReconnectAction::Fail;
  if (attempt > 1 && FPauseMs > 0) QThread::msleep(static_cast<unsigned long>(FPauseMs));
  return TReconnectAction::Retry;
}

TAskReconnectPolicy::TAskReconnectPolicy(std::function<bool()> ask) : FAsk(std::move(ask)) {}

TReconnectAction TAskReconnectPolicy::ConnectionLost(int) {
  return FAsk && FAsk() ? TReconnectAction::Retry : TReconnectAction::Fail;
}

TSqlConnection::TSqlConnection()
    : FName(QStringLiteral("vorelin_sql_%1").arg(gConnectionCounter.fetchAndAddRelaxed(1))),
      FThread(QThread::currentThread()) {
  FDb = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), FName);
}

TSqlConnection::~TSqlConnection() {
  if (FDepth > 0) {
    FDepth = 1;
    rollback();
  }
  dropPrepared();
  FDb.close();
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FName);
}

void TSqlConnection::checkThread() const {
  if (QThread::currentThread() != FThread)
    throw ESqlError(QStringLiteral("Una conexión de base de datos se usó desde otro hilo que el suyo"),
                    TSqlErrorKind::Other, 0, {});
}

void TSqlConnection::setParams(const TSqlConnectionParams& params) {
  FParams = params;
}

void TSqlConnection::clearParams() {
  FParams = TSqlConnectionParams{};
}

bool TSqlConnection::isOpen() const {
  return FDb.isOpen() && !FLost;
}

bool TSqlConnection::open() {
  checkThread();
  if (FBeforeConnect && !FBeforeConnect()) return false;
  dropPrepared();
  if (FDb.isOpen()) FDb.close();
  FDb.setHostName(FParams.Host);
  FDb.setPort(FParams.Port);
  FDb.setDatabaseName(FParams.Schema);
  FDb.setUserName(FParams.Username);
  FDb.setPassword(FParams.Password);
  // The driver's own reconnection stays off: it would silently lose a transaction.
  FDb.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_RECONNECT=0")
                            .arg(FParams.ConnectTimeoutSeconds));
  if (!FDb.open()) {
    const QSqlError e = FDb.lastError();
    const int code = SqlNativeCode(e);
    spdlog::error("database connect to {}:{} failed: {} ({})", utf8(FParams.Host), FParams.Port,
                  utf8(e.databaseText().isEmpty() ? e.driverText() : e.databaseText()), code);
    throw ESqlError(
        QStringLiteral("No es posible conectar con el servidor de base de datos %1:%2: %3 (error %4)")
            .arg(FParams.Host)
            .arg(FParams.Port)
            .arg((e.databaseText().isEmpty() ? e.driverText() : e.databaseText()).trimmed())
            .arg(code),
        TSqlErrorKind::ConnectFailed, code, {});
  }
  openSession();
  FEverOpened = true;
  FLost = false;
  ++FGeneration;
  spdlog::info("database connected to {}:{} schema {}", utf8(FParams.Host), FParams.Port,
               utf8(FParams.Schema));
  return true;
}

void TSqlConnection::openSession() {
  QSqlQuery q(FDb);
  const QStringList setup = {QStringLiteral("SET NAMES utf8mb4 COLLATE utf8mb4_general_ci"),
                             QStringLiteral("SET SESSION sql_mode = '%1'").arg(SessionSqlMode)};
  for (const QString& s : setup) {
    if (!q.exec(s)) {
      const ESqlError err = MakeSqlError(q.lastError(), s);
      FDb.close();
      throw ESqlError(err.message(), TSqlErrorKind::ConnectFailed, err.nativeCode(), s);
    }
  }
}

void TSqlConnection::close() {
  checkThread();
  if (FDepth > 0) {
    FDepth = 1;
    rollback();
  }
  dropPrepared();
  FDb.close();
  FLost = false;
}

std::unique_ptr<QSqlQuery> TSqlConnection::takePrepared(const QString& text) {
  const auto it = FPrepared.find(text);
  if (it == FPrepared.end()) return nullptr;
  std::unique_ptr<QSqlQuery> q = std::move(it->second);
  FPrepared.erase(it);
  return q;
}

void TSqlConnection::keepPrepared(const QString& text, std::unique_ptr<QSqlQuery> query) {
  // A bounded number of statements: enough for the stores' fixed texts.
  constexpr size_t kMaxPrepared = 256;
  if (!query || !FDb.isOpen() || FPrepared.size() >= kMaxPrepared) return;
  FPrepared.emplace(text, std::move(query));
}

void TSqlConnection::dropPrepared() {
  FPrepared.clear();
}

void TSqlConnection::reconnect() {
  dropPrepared();
  FDb.close();
  FLost = true;
  if (!open())
    throw ESqlError(QStringLiteral("La reconexión con el servidor fue cancelada"),
                    TSqlErrorKind::ConnectionLost, 0, {});
  ++FReconnects;
  spdlog::warn("database connection re-established (reconnection {})", FReconnects);
}

void TSqlConnection::failLostInTransaction(const QString& statement, const QSqlError& error) {
  FLost = true;
  FRollbackOnly = true;
  const ESqlError base = MakeSqlError(error, statement);
  spdlog::error("database connection lost inside a transaction: {}", utf8(base.message()));
  throw ESqlError(kLostInTransaction + base.message(), TSqlErrorKind::ConnectionLost, base.nativeCode(),
                  statement);
}

void TSqlConnection::run(const QString& statement, const std::function<bool(QSqlError&)>& attempt) {
  checkThread();
  if (!FEverOpened)
    throw ESqlError(QStringLiteral("No hay conexión con el servidor de base de datos.\nSentencia: %1")
                        .arg(statement.trimmed()),
                    TSqlErrorKind::ConnectionLost, 0, statement);
  if (FLost && FDepth > 0) {
    throw ESqlError(kLostInTransaction + QStringLiteral("\nSentencia: %1").arg(statement.trimmed()),
                    TSqlErrorKind::ConnectionLost, 0, statement);
  }
  spdlog::debug("sql: {}", utf8(statement.simplified()));
  QSqlError error;
  int tries = 0;
  if (!FLost && attempt(error)) return;
  for (;;) {
    if (!FLost) {
      const TSqlErrorKind kind = SqlErrorKindFromNative(SqlNativeCode(error));
      if (kind != TSqlErrorKind::ConnectionLost) {
        const ESqlError e = MakeSqlError(error, statement);
        spdlog::error("sql failed: {}", utf8(e.message()));
        throw e;
      }
      if (FDepth > 0) failLostInTransaction(statement, error);
      FLost = true;
      spdlog::warn("database connection lost: {} ({})", utf8(error.databaseText()), SqlNativeCode(error));
    }
    ++tries;
    if (!FPolicy || FPolicy->ConnectionLost(tries) != TReconnectAction::Retry) {
      ESqlError e = error.type() == QSqlError::NoError
                        ? ESqlError(QStringLiteral("Se perdió la conexión con el servidor de base de datos.\n"
                                                   "Sentencia: %1")
                                        .arg(statement.trimmed()),
                                    TSqlErrorKind::ConnectionLost, 2006, statement)
                        : MakeSqlError(error, statement);
      spdlog::error("database connection not re-established: {}", utf8(e.message()));
      throw ESqlError(e.message(), TSqlErrorKind::ConnectionLost, e.nativeCode(), statement);
    }
    try {
      reconnect();
    } catch (const ESqlError& e) {
      spdlog::warn("reconnection attempt {} failed: {}", tries, utf8(e.message()));
      error = QSqlError(e.message(), e.message(), QSqlError::ConnectionError, QString::number(2006));
      continue;  // still lost: the policy decides again
    }
    error = QSqlError();
    if (attempt(error)) return;
  }
}

int64_t TSqlConnection::execute(const QString& sql) {
  int64_t affected = 0;
  run(sql, [&](QSqlError& err) {
    QSqlQuery q(FDb);
    if (!q.exec(sql)) {
      err = q.lastError();
      return false;
    }
    affected = q.numRowsAffected();
    return true;
  });
  return affected;
}

void TSqlConnection::ping() {
  execute(QStringLiteral("DO 1"));
}

int64_t TSqlConnection::serverConnectionId() {
  int64_t id = 0;
  const QString sql = QStringLiteral("SELECT CONNECTION_ID()");
  run(sql, [&](QSqlError& err) {
    QSqlQuery q(FDb);
    if (!q.exec(sql) || !q.next()) {
      err = q.lastError();
      return false;
    }
    id = q.value(0).toLongLong();
    return true;
  });
  return id;
}

void TSqlConnection::beginTransaction() {
  checkThread();
  if (FDepth == 0) {
    FRollbackOnly = false;
    execute(QStringLiteral("START TRANSACTION"));
  }
  ++FDepth;
}

void TSqlConnection::commit() {
  checkThread();
  if (FDepth <= 0)
    throw ESqlError(QStringLiteral("Confirmación de una transacción que no está abierta"),
                    TSqlErrorKind::Transaction, 0, {});
  if (FDepth > 1) {
    --FDepth;  // a nested unit: the outermost one commits
    return;
  }
  if (FRollbackOnly || FLost) {
    const bool lost = FLost;
    rollback();
    throw ESqlError(lost ? kLostInTransaction
                         : QStringLiteral("La transacción fue deshecha porque una operación interna falló"),
                    lost ? TSqlErrorKind::ConnectionLost : TSqlErrorKind::Transaction, 0, {});
  }
  // The transaction stays open while COMMIT runs, so a lost session is never reconnected.
  try {
    execute(QStringLiteral("COMMIT"));
  } catch (...) {
    FDepth = 1;
    rollback();
    throw;
  }
  FDepth = 0;
}

void TSqlConnection::rollback() noexcept {
  if (FDepth <= 0) return;
  if (FDepth > 1) {
    --FDepth;
    FRollbackOnly = true;
    return;
  }
  if (!FLost && FDb.isOpen()) {
    QSqlQuery q(FDb);
    if (!q.exec(QStringLiteral("ROLLBACK"))) {
      const QSqlError e = q.lastError();
      spdlog::error("rollback failed: {} ({})", utf8(e.databaseText()), SqlNativeCode(e));
      if (SqlErrorKindFromNative(SqlNativeCode(e)) == TSqlErrorKind::ConnectionLost) FLost = true;
    }
  }
  FDepth = 0;
  FRollbackOnly = false;
}

}  // namespace vorelin
