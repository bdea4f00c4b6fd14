/*
 * Runs SQL on a MySQL session opened through Qt's QMYSQL driver, sending each statement straight
 * to the native MYSQL handle. open configures the driver, takes the handle and sets up the
 * session. run wraps every statement: it checks thread and transaction state, probes the socket,
 * classifies failures and, when allowed, reconnects and repeats. Transactions nest by a depth
 * counter, so only the outermost begin and commit reach the server. Lost, undone and rollback-only
 * flags steer later statements and commit, and cached prepared statements belong to one session
 * generation.
 */
#include "platform/sql/SqlConnection.h"

#include "platform/sql/SqlNative.h"

#include <errmsg.h>

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>

#include <poll.h>

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {
// Numbers connections so each gets its own Qt connection name; the atomic add keeps names distinct
// across threads.
QAtomicInt gConnectionCounter{0};

std::string utf8(const QString& s) {
  return s.toStdString();
}

// Message prefixes; the server's own error text is appended after them.
const QString kLostInTransaction = QStringLiteral(
    "Se perdió la conexión con el servidor de base de datos durante una transacción; la transacción "
    "fue deshecha y sus cambios no se guardaron. ");
const QString kCommitUnknown = QStringLiteral(
    "Se perdió la conexión con el servidor de base de datos mientras se confirmaba la transacción; no "
    "se sabe si sus cambios quedaron guardados. ");
const QString kUndone = QStringLiteral(
    "El servidor de base de datos deshizo la transacción (bloqueo mutuo o espera de bloqueo agotada con "
    "otra sesión); ninguno de sus cambios quedó guardado y la operación puede repetirse. ");
const QString kWriteUnknown = QStringLiteral(
    "Se perdió la conexión con el servidor de base de datos después de enviar la sentencia; no se sabe "
    "si el servidor la aplicó. Verifique los datos antes de repetir la operación. ");

// The first keyword of a statement, in upper case, after blanks, comments and parentheses.
QString firstKeyword(const QString& sql, qsizetype* end = nullptr) {
  const qsizetype n = sql.size();
  qsizetype i = 0;
  for (;;) {
    while (i < n && (sql[i].isSpace() || sql[i] == QLatin1Char('('))) ++i;
    if (i + 1 < n && sql[i] == QLatin1Char('/') && sql[i + 1] == QLatin1Char('*')) {
      const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
      i = close < 0 ? n : close + 2;
      continue;
    }
    if ((i + 1 < n && sql[i] == QLatin1Char('-') && sql[i + 1] == QLatin1Char('-')) ||
        (i < n && sql[i] == QLatin1Char('#'))) {
      while (i < n && sql[i] != QLatin1Char('\n')) ++i;
      continue;
    }
    break;
  }
  qsizetype j = i;
  while (j < n && (sql[j].isLetter() || sql[j] == QLatin1Char('_'))) ++j;
  // Lets the caller continue after the keyword, as the SET case does.
  if (end) *end = j;
  return sql.mid(i, j - i).toUpper();
}
}  // namespace

// Repeatable statements may be sent again after a lost reply, Write ones may not, and Commit has
// its own handling. Any unlisted keyword, including an empty one, is Write.
TSqlStatementRole SqlStatementRole(const QString& sql) {
  qsizetype end = 0;
  const QString k = firstKeyword(sql, &end);
  static const QStringList reads = {
      QStringLiteral("SELECT"), QStringLiteral("SHOW"),     QStringLiteral("DO"),
      QStringLiteral("DESC"),   QStringLiteral("DESCRIBE"), QStringLiteral("EXPLAIN"),
      QStringLiteral("WITH"),   QStringLiteral("VALUES"),   QStringLiteral("HELP"),
      QStringLiteral("START"),  QStringLiteral("BEGIN"),    QStringLiteral("ROLLBACK"),
      QStringLiteral("USE")};
  if (k == QLatin1String("COMMIT")) return TSqlStatementRole::Commit;
  if (reads.contains(k)) return TSqlStatementRole::Repeatable;
  // Example: "SET SESSION sql_mode = …" and "SET @x = 1" are Repeatable, the latter because '@'
  // yields an empty next keyword; "SET GLOBAL max_connections = 10" is Write.
  if (k == QLatin1String("SET")) {
    // Session settings and variables only; a global setting or a password changes the server.
    const QString next = firstKeyword(sql.mid(end));
    if (next != QLatin1String("GLOBAL") && next != QLatin1String("PASSWORD") &&
        next != QLatin1String("DEFAULT") && next != QLatin1String("ROLE"))
      return TSqlStatementRole::Repeatable;
  }
  return TSqlStatementRole::Write;
}

// Applied by openSession to every new session, reconnected ones included.
const QString TSqlConnection::SessionSqlMode = QStringLiteral(
    "STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION");

TBoundedRetryPolicy::TBoundedRetryPolicy(int maxAttempts, int pauseMs)
    : FMaxAttempts(maxAttempts), FPauseMs(pauseMs) {}

// attempt counts from 1. With 3 attempts and 500 ms: an immediate retry, then two retries after a
// pause each, then failure.
TReconnectAction TBoundedRetryPolicy::ConnectionLost(int attempt) {
  if (attempt > FMaxAttempts) return TReconnectAction::Fail;
  if (attempt > 1 && FPauseMs > 0) QThread::msleep(static_cast<unsigned long>(FPauseMs));
  return TReconnectAction::Retry;
}

TAskReconnectPolicy::TAskReconnectPolicy(std::function<bool()> ask) : FAsk(std::move(ask)) {}

// Retries only when a callback was given and answers true; the attempt number is ignored.
TReconnectAction TAskReconnectPolicy::ConnectionLost(int) {
  return FAsk && FAsk() ? TReconnectAction::Retry : TReconnectAction::Fail;
}

// Records the creating thread for checkThread; the Qt database is registered under the unique name
// but not opened.
TSqlConnection::TSqlConnection()
    : FName(QStringLiteral("vorelin_sql_%1").arg(gConnectionCounter.fetchAndAddRelaxed(1))),
      FThread(QThread::currentThread()) {
  FDb = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), FName);
}

// An open transaction at any depth is rolled back as a whole by forcing the depth to 1. The
// QSqlDatabase copy is released before removeDatabase so Qt finds no connection still in use.
TSqlConnection::~TSqlConnection() {
  if (FDepth > 0) {
    FDepth = 1;
    rollback();
  }
  dropPrepared();
  FMysql = nullptr;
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
  // Needs Qt's open state, a native handle, and no loss seen since.
  return FDb.isOpen() && FMysql && !FLost;
}

// A before-connect hook answering false cancels with no error. Driver failure throws ConnectFailed
// with the server's text and code. Success advances FGeneration, so statements prepared on the old
// session are not cached again.
bool TSqlConnection::open() {
  checkThread();
  if (FBeforeConnect && !FBeforeConnect()) return false;
  // Statements prepared on the old session are dropped before it closes.
  dropPrepared();
  FMysql = nullptr;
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
    const QString text = (e.databaseText().isEmpty() ? e.driverText() : e.databaseText()).trimmed();
    spdlog::error("database connect to {}:{} failed: {} ({})", utf8(FParams.Host), FParams.Port, utf8(text),
                  code);
    throw ESqlError(
        QStringLiteral("No es posible conectar con el servidor de base de datos %1:%2: %3 (error %4)")
            .arg(FParams.Host)
            .arg(FParams.Port)
            .arg(text)
            .arg(code),
        TSqlErrorKind::ConnectFailed, code, {});
  }
  // The handle's type name is checked before the cast, so a driver handing out something else is
  // refused instead of misread.
  const QVariant handle = FDb.driver()->handle();
  // The driver declares its handle as MYSQL*, which the type system may name by its struct.
  if (!handle.isValid() ||
      (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0)) {
    FDb.close();
    throw ESqlError(QStringLiteral("El controlador de base de datos no entrega su conexión nativa"),
                    TSqlErrorKind::ConnectFailed, 0, {});
  }
  // The QVariant holds the pointer value, so constData points at a MYSQL* that is copied out.
  FMysql = *static_cast<MYSQL* const*>(handle.constData());
  // Cleared before openSession, whose statements go straight to the handle without run.
  FLost = false;
  openSession();
  FEverOpened = true;
  ++FGeneration;
  spdlog::info("database connected to {}:{} schema {} (session {})", utf8(FParams.Host), FParams.Port,
               utf8(FParams.Schema), FServerId);
  return true;
}

bool TSqlConnection::simpleQuery(const QString& sql, TSqlFailure& failure, int64_t* affected) {
  // With no handle the failure is marked unsent, so run may reconnect and retry it.
  if (!FMysql) {
    failure = {CR_SERVER_GONE_ERROR, QStringLiteral("Sin sesión con el servidor"), false};
    return false;
  }
  const QByteArray text = sql.toUtf8();
  if (mysql_real_query(FMysql, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
    failure = SqlFailureOf(FMysql, true);
    return false;
  }
  // Statements run here return no rows, but a result (or several) must still be consumed.
  do {
    MYSQL_RES* r = mysql_store_result(FMysql);
    if (r) {
      mysql_free_result(r);
    } else if (mysql_field_count(FMysql) > 0) {
      failure = SqlFailureOf(FMysql, true);
      return false;
    }
    // Over several results the last one's count wins.
    if (affected) *affected = static_cast<int64_t>(mysql_affected_rows(FMysql));
  } while (mysql_more_results(FMysql) && mysql_next_result(FMysql) == 0);
  return true;
}

// First column of the first row as an integer, 0 for no row or NULL; throws on any failure,
// including a statement that returns no result set.
int64_t TSqlConnection::scalarQuery(const QString& sql) {
  if (!FMysql)
    throw ESqlError(QStringLiteral("Sin sesión con el servidor"), TSqlErrorKind::ConnectionLost, CR_SERVER_GONE_ERROR,
                    sql);
  const QByteArray text = sql.toUtf8();
  if (mysql_real_query(FMysql, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
    const TSqlFailure f = SqlFailureOf(FMysql, true);
    throw MakeSqlError(f.Code, f.Text, sql);
  }
  MYSQL_RES* r = mysql_store_result(FMysql);
  if (!r) {
    const TSqlFailure f = SqlFailureOf(FMysql, true);
    throw MakeSqlError(f.Code, f.Text, sql);
  }
  int64_t v = 0;
  if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) v = QByteArray(row[0]).toLongLong();
  mysql_free_result(r);
  return v;
}

void TSqlConnection::openSession() {
  const QStringList setup = {QStringLiteral("SET NAMES utf8mb4 COLLATE utf8mb4_general_ci"),
                             QStringLiteral("SET SESSION sql_mode = '%1'").arg(SessionSqlMode)};
  // Any setup failure closes the session and is rethrown as ConnectFailed, so open fails as a
  // whole.
  try {
    for (const QString& s : setup) {
      TSqlFailure f;
      if (!simpleQuery(s, f)) throw MakeSqlError(f.Code, f.Text, s);
    }
    FServerId = static_cast<int64_t>(mysql_thread_id(FMysql));
    // The server's start in Unix seconds (now minus uptime); with FServerId it lets
    // endPreviousSession tell whether an old id is from the same server run.
    FServerStart = scalarQuery(
        QStringLiteral("SELECT UNIX_TIMESTAMP() - VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                       "WHERE VARIABLE_NAME = 'UPTIME'"));
  } catch (const ESqlError& e) {
    FMysql = nullptr;
    FDb.close();
    throw ESqlError(e.message(), TSqlErrorKind::ConnectFailed, e.nativeCode(), e.statement());
  }
  // The liveness check before each statement reads the plain socket; an encrypted session may
  // have protocol records waiting there, so it is only used on plain sessions.
  FEncrypted = mysql_get_ssl_cipher(FMysql) != nullptr;
}

void TSqlConnection::close() {
  checkThread();
  // After close FLost is false and the handle is gone, so a later statement fails unsent in run
  // and goes to the reconnection loop.
  if (FDepth > 0) {
    FDepth = 1;
    rollback();
  }
  dropPrepared();
  FMysql = nullptr;
  FDb.close();
  FLost = false;
}

// The statement leaves the cache while in use, so one statement is never handed out twice at once;
// the caller returns it with keepPrepared.
std::unique_ptr<TSqlPrepared> TSqlConnection::takePrepared(const QString& text) {
  const auto it = FPrepared.find(text);
  if (it == FPrepared.end()) return nullptr;
  std::unique_ptr<TSqlPrepared> q = std::move(it->second);
  FPrepared.erase(it);
  return q;
}

void TSqlConnection::keepPrepared(const QString& text, std::unique_ptr<TSqlPrepared> statement) {
  // A bounded number of statements: enough for the stores' fixed texts.
  constexpr size_t kMaxPrepared = 256;
  // Only statements of the current, healthy session are kept; once 256 are cached, new ones are
  // discarded.
  if (!statement || !FMysql || FLost || statement->Generation != FGeneration ||
      FPrepared.size() >= kMaxPrepared)
    return;
  FPrepared.emplace(text, std::move(statement));
}

void TSqlConnection::dropPrepared() {
  FPrepared.clear();
}

bool TSqlConnection::peerClosed() const {
  // Zero-timeout poll of the socket; false without a handle or on an encrypted session, true when
  // the socket number is negative.
  if (!FMysql || FEncrypted) return false;
  const my_socket fd = mysql_get_socket(FMysql);
  if (static_cast<int>(fd) < 0) return true;
  // Between statements the server sends nothing; anything waiting (end of stream, or the
  // error it sends before closing an idle session) means the session is over.
  pollfd p{static_cast<int>(fd), POLLIN, 0};
  const int r = ::poll(&p, 1, 0);
  return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TSqlConnection::reconnect() {
  // The old session's id and server start are kept to end that session after the new one opens.
  const int64_t oldId = FServerId;
  const int64_t oldStart = FServerStart;
  dropPrepared();
  FMysql = nullptr;
  FDb.close();
  // Set before open so isOpen is false throughout; open clears it on success.
  FLost = true;
  // open returns false only when the before-connect hook declines, which becomes a ConnectionLost
  // error.
  if (!open())
    throw ESqlError(QStringLiteral("La reconexión con el servidor fue cancelada"),
                    TSqlErrorKind::ConnectionLost, 0, {});
  ++FReconnects;
  spdlog::warn("database connection re-established (reconnection {}, session {} replaces {})", FReconnects,
               FServerId, oldId);
  endPreviousSession(oldId, oldStart);
}

void TSqlConnection::endPreviousSession(int64_t id, int64_t serverStart) {
  // A server that started again has no session of before; on the same server the id of a
  // session is never given to another one, so ending it ends ours only.
  if (id <= 0 || id == FServerId || serverStart <= 0 || qAbs(FServerStart - serverStart) > 1) return;
  // Counts the old id only when it belongs to the same user name as the user part of
  // CURRENT_USER().
  const QString present = QStringLiteral(
                              "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 AND USER = "
                              "SUBSTRING_INDEX(CURRENT_USER(), '@', 1)")
                              .arg(id);
  try {
    // Checks up to 300 times at 10 ms, about 3 s. KILL is sent once, on the first pass; 1094 is
    // ignored because it means the session is already gone.
    for (int i = 0; i < 300; ++i) {
      if (scalarQuery(present) == 0) return;
      if (i == 0) {
        TSqlFailure f;
        if (!simpleQuery(QStringLiteral("KILL CONNECTION %1").arg(id), f) && f.Code != 1094)
          spdlog::warn("previous database session {} could not be ended: {} ({})", id, utf8(f.Text), f.Code);
      }
      QThread::msleep(10);
    }
    spdlog::warn("previous database session {} is still present", id);
  } catch (const ESqlError& e) {
    // The new session failed as well: the statement that follows finds it out.
    spdlog::warn("previous database session {} not checked: {}", id, utf8(e.message()));
  }
}

void TSqlConnection::failLostInTransaction(const QString& statement, const TSqlFailure& failure) {
  // The transaction stays rollback-only and run refuses further statements until commit or
  // rollback ends it; this never returns.
  FLost = true;
  FRollbackOnly = true;
  const ESqlError base = MakeSqlError(failure.Code, failure.Text, statement);
  spdlog::error("database connection lost inside a transaction: {}", utf8(base.message()));
  throw ESqlError(kLostInTransaction + base.message(), TSqlErrorKind::ConnectionLost, base.nativeCode(),
                  statement);
}

void TSqlConnection::run(const QString& statement, TSqlStatementRole role,
                         const std::function<bool(TSqlFailure&)>& attempt) {
  // Checks thread and state, probes the socket, makes one try on a live session, then loops: the
  // policy decides, a reconnect follows, and one more try is made.
  checkThread();
  // Before the first successful open there is nothing to reconnect to.
  if (!FEverOpened)
    throw ESqlError(QStringLiteral("No hay conexión con el servidor de base de datos.\nSentencia: %1")
                        .arg(statement.trimmed()),
                    TSqlErrorKind::ConnectionLost, 0, statement);
  // Inside a lost transaction nothing more is sent; only commit or rollback ends it.
  if (FLost && FDepth > 0) {
    throw ESqlError(kLostInTransaction + QStringLiteral("\nSentencia: %1").arg(statement.trimmed()),
                    TSqlErrorKind::ConnectionLost, 0, statement);
  }
  if (FUndone && FDepth > 0) {
    // Sent now, the statement would run on its own, outside the transaction it belongs to.
    throw ESqlError(kUndone + QStringLiteral("\nSentencia: %1").arg(statement.trimmed()),
                    TSqlErrorKind::TransactionUndone, 0, statement);
  }
  if (spdlog::should_log(spdlog::level::debug)) spdlog::debug("sql: {}", utf8(statement.simplified()));
  TSqlFailure failure;
  // Outside a transaction, a closed session found here skips the first try and goes straight to
  // reconnection.
  if (!FLost && peerClosed()) {
    // Found before anything was sent: the server cannot have run the statement.
    FLost = true;
    failure = {2006, QStringLiteral("El servidor cerró la sesión"), false};
    spdlog::warn("database session {} was closed by the server", FServerId);
    if (FDepth > 0) failLostInTransaction(statement, failure);
  }
  // A failure that means the session is gone: inside a transaction the transaction is lost; a
  // statement that may have been applied is not run again.
  auto lost = [&](const TSqlFailure& f) {
    FLost = true;
    spdlog::warn("database connection lost: {} ({})", utf8(f.Text), f.Code);
    // Checked first: a COMMIT that reached the server may or may not have taken effect, so it is
    // OutcomeUnknown rather than a lost transaction.
    if (role == TSqlStatementRole::Commit && f.Sent) {
      FRollbackOnly = true;
      const ESqlError base = MakeSqlError(f.Code, f.Text, statement);
      spdlog::error("database connection lost while committing: {}", utf8(base.message()));
      throw ESqlError(kCommitUnknown + base.message(), TSqlErrorKind::OutcomeUnknown, base.nativeCode(),
                      statement);
    }
    if (FDepth > 0) failLostInTransaction(statement, f);
    // Outside a transaction only a sent Write stops here. An unsent statement or a Repeatable one
    // returns from the lambda and is tried again after reconnection.
    if (f.Sent && role == TSqlStatementRole::Write) {
      const ESqlError base = MakeSqlError(f.Code, f.Text, statement);
      spdlog::error("database reply lost for a statement that changes data: {}", utf8(base.message()));
      throw ESqlError(kWriteUnknown + base.message(), TSqlErrorKind::OutcomeUnknown, base.nativeCode(),
                      statement);
    }
  };
  // The session survives these failures. A deadlock, or a lock-wait timeout that ended the
  // transaction, sets FUndone so run refuses the transaction's later statements; anything else is
  // thrown as is.
  auto other = [&](const TSqlFailure& f) {
    const ESqlError e = MakeSqlError(f.Code, f.Text, statement);
    spdlog::error("sql failed: {}", utf8(e.message()));
    if (FDepth > 0 && transactionUndoneBy(f)) {
      FUndone = true;
      FRollbackOnly = true;
      spdlog::warn("the server undid the open transaction ({})", f.Code);
      throw ESqlError(kUndone + e.message(), TSqlErrorKind::TransactionUndone, e.nativeCode(), statement);
    }
    throw e;
  };
  if (!FLost) {
    if (attempt(failure)) return;
    // Any non-connection failure is thrown by other. lost throws unless the statement may be
    // repeated, and falling through means reconnect and try again.
    if (SqlErrorKindFromNative(failure.Code) != TSqlErrorKind::ConnectionLost) other(failure);
    lost(failure);
  }
  int tries = 0;
  for (;;) {
    ++tries;
    // Without a policy the failure is final at once. The error keeps the last failure's code, or
    // 2006 when none was recorded, and is always ConnectionLost.
    if (!FPolicy || FPolicy->ConnectionLost(tries) != TReconnectAction::Retry) {
      const ESqlError e =
          failure.Code == 0
              ? ESqlError(QStringLiteral("Se perdió la conexión con el servidor de base de datos.\n"
                                         "Sentencia: %1")
                              .arg(statement.trimmed()),
                          TSqlErrorKind::ConnectionLost, 2006, statement)
              : MakeSqlError(failure.Code, failure.Text, statement);
      spdlog::error("database connection not re-established: {}", utf8(e.message()));
      throw ESqlError(e.message(), TSqlErrorKind::ConnectionLost, e.nativeCode(), statement);
    }
    try {
      reconnect();
    } catch (const ESqlError& e) {
      spdlog::warn("reconnection attempt {} failed: {}", tries, utf8(e.message()));
      // Never sent, so the next round only asks the policy again.
      failure = {e.nativeCode() ? e.nativeCode() : 2006, e.message(), false};
      continue;  // still lost: the policy decides again
    }
    // Cleared so that only this try's failure gets classified.
    failure = TSqlFailure{};
    if (attempt(failure)) return;
    if (SqlErrorKindFromNative(failure.Code) != TSqlErrorKind::ConnectionLost) other(failure);
    lost(failure);
  }
}

// Decides whether a failure inside a transaction ended it on the server; any code but 1213 or 1205
// leaves it open.
bool TSqlConnection::transactionUndoneBy(const TSqlFailure& failure) {
  if (failure.Code == 1213) return true;  // a deadlock victim's transaction is always undone
  if (failure.Code != 1205) return false;
  // A lock-wait timeout undoes only the statement unless the server is set to roll the whole
  // transaction back (innodb_rollback_on_timeout): the session tells which happened.
  try {
    return scalarQuery(QStringLiteral("SELECT @@in_transaction")) == 0;
  } catch (const ESqlError& e) {
    spdlog::warn("transaction state after a lock-wait timeout not read: {}", utf8(e.message()));
    return true;  // nothing more of it is sent either way
  }
}

// The role comes from the statement's first keyword, so the text decides whether a lost reply may
// be repeated. Returns the last result's affected rows.
int64_t TSqlConnection::execute(const QString& sql) {
  int64_t affected = 0;
  run(sql, SqlStatementRole(sql), [&](TSqlFailure& f) { return simpleQuery(sql, f, &affected); });
  return affected;
}

void TSqlConnection::ping() {
  // "DO 1" is Repeatable, so outside a transaction a ping that finds the session gone reconnects
  // when the policy allows.
  execute(QStringLiteral("DO 1"));
}

int64_t TSqlConnection::serverConnectionId() {
  int64_t id = 0;
  const QString sql = QStringLiteral("SELECT CONNECTION_ID()");
  // scalarQuery throws, so the lambda turns its error into a sent failure that run classifies like
  // any other.
  run(sql, TSqlStatementRole::Repeatable, [&](TSqlFailure& f) {
    try {
      id = scalarQuery(sql);
      return true;
    } catch (const ESqlError& e) {
      f = {e.nativeCode(), e.message(), true};
      return false;
    }
  });
  return id;
}

// Only depth 0 to 1 clears the flags and sends START TRANSACTION; deeper calls just count. If
// START TRANSACTION throws, the depth is not raised.
void TSqlConnection::beginTransaction() {
  checkThread();
  if (FDepth == 0) {
    FRollbackOnly = false;
    FUndone = false;
    execute(QStringLiteral("START TRANSACTION"));
  }
  ++FDepth;
}

// At depth 1, a rollback-only or lost transaction is rolled back and reported, undone taking
// precedence. Otherwise COMMIT is sent, and any failure rolls back and rethrows. Every outcome at
// depth 1 leaves depth 0.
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
    // Read before rollback, which clears the flags.
    const bool lost = FLost;
    const bool undone = FUndone;
    rollback();
    if (undone) throw ESqlError(kUndone, TSqlErrorKind::TransactionUndone, 0, {});
    throw ESqlError(lost ? kLostInTransaction
                         : QStringLiteral("La transacción fue deshecha porque una operación interna falló"),
                    lost ? TSqlErrorKind::ConnectionLost : TSqlErrorKind::Transaction, 0, {});
  }
  // The transaction stays open while COMMIT runs, so a lost session is never reconnected.
  const QString sql = QStringLiteral("COMMIT");
  try {
    run(sql, TSqlStatementRole::Commit, [&](TSqlFailure& f) { return simpleQuery(sql, f); });
  } catch (const ESqlError&) {
    FDepth = 1;
    rollback();
    throw;
  }
  FDepth = 0;
}

// A nested rollback only marks the transaction rollback-only, so the outer commit rolls back. The
// outermost call sends ROLLBACK straight on a live handle, bypassing run. A connection failure
// there marks the session lost, and depth and flags reset whatever happened.
void TSqlConnection::rollback() noexcept {
  if (FDepth <= 0) return;
  if (FDepth > 1) {
    --FDepth;
    FRollbackOnly = true;
    return;
  }
  if (!FLost && FMysql) {
    if (mysql_real_query(FMysql, "ROLLBACK", 8) != 0) {
      const TSqlFailure f = SqlFailureOf(FMysql, true);
      spdlog::error("rollback failed: {} ({})", utf8(f.Text), f.Code);
      if (SqlErrorKindFromNative(f.Code) == TSqlErrorKind::ConnectionLost) FLost = true;
    }
  }
  FDepth = 0;
  FRollbackOnly = false;
  FUndone = false;
}

}  // namespace vorelin
