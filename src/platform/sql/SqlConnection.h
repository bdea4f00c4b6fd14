#pragma once
// One MariaDB connection: Qt Sql's QMYSQL driver opens and closes the session; statements run
// through the MariaDB client library on the driver's handle (one round trip per execution,
// results read in full).
//
// - A connection belongs to the thread that created it; using it from another thread raises.
// - The session is prepared at connect: utf8mb4 and a strict sql_mode (no silent truncation).
// - Transactions count depth: the outermost begin opens the real transaction, nested begins
//   join it, only the outermost commit commits, and an inner rollback makes the whole
//   transaction roll back (use TSqlTransaction rather than these calls directly).
// - Reconnection is our own, never the driver's. When the server is found gone outside a
//   transaction, the reconnect policy decides (ask the user, or retry a bounded number of
//   times), and a statement runs again on the new session only when the server cannot have
//   run it: the session was already gone before the statement was sent, or the statement only
//   reads. A statement that changes data and whose reply was lost fails with an error of kind
//   OutcomeUnknown; the caller checks what the database holds.
// - Inside a transaction the connection is never re-established: the statement fails, the
//   transaction is lost (the server rolls it back), and every further statement of it fails.
//   A COMMIT whose reply was lost fails with OutcomeUnknown: it may have been applied.
// - A deadlock (1213), or a lock-wait timeout (1205) after which the server holds no open
//   transaction, means the server already undid the whole transaction: the statement fails
//   with kind TransactionUndone, and every further statement of that unit of work, and its
//   commit, fail the same way without being sent (they would otherwise run on their own,
//   outside any transaction). The caller may start the unit of work again once its guard
//   has gone.
// - On every reconnection the previous server session is ended (or found ended) before the
//   new one is used, so what the new session reads is final: a transaction of the old session
//   is either committed or rolled back by then.

#include "platform/sql/SqlError.h"

#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QThread;
struct st_mysql;

namespace vorelin {

struct TSqlConnectionParams {
  QString Host;
  int Port = 3306;
  QString Schema;
  QString Username;
  QString Password;  // held in memory only; never logged
  int ConnectTimeoutSeconds = 10;
};

enum class TReconnectAction { Retry, Fail };

// Decides what to do when the server connection is found gone outside a transaction.
// `attempt` counts the reconnection attempts for one statement, from 1.
class IReconnectPolicy {
 public:
  virtual ~IReconnectPolicy() = default;
  virtual TReconnectAction ConnectionLost(int attempt) = 0;
};

// Automation mode: no question, at most `maxAttempts` reconnections per statement, with a
// short pause between failed attempts.
class TBoundedRetryPolicy : public IReconnectPolicy {
 public:
  explicit TBoundedRetryPolicy(int maxAttempts = 3, int pauseMs = 500);
  TReconnectAction ConnectionLost(int attempt) override;

 private:
  int FMaxAttempts;
  int FPauseMs;
};

// Windows: asks through a callback (the application wires it to its dialogs); true retries.
class TAskReconnectPolicy : public IReconnectPolicy {
 public:
  explicit TAskReconnectPolicy(std::function<bool()> ask);
  TReconnectAction ConnectionLost(int attempt) override;

 private:
  std::function<bool()> FAsk;
};

// How a statement may be treated when its connection is lost.
enum class TSqlStatementRole {
  Write,       // may change data: never run twice
  Repeatable,  // only reads, or only changes the session: may run again on a new session
  Commit,      // the COMMIT of the open transaction
};

// The role of a statement from its text: reads (SELECT, SHOW, DO, EXPLAIN …) and session
// statements (SET, START TRANSACTION, ROLLBACK …) are repeatable, everything else writes.
TSqlStatementRole SqlStatementRole(const QString& sql);

// A failed attempt at one statement: the client library's code and text, and whether the
// request may have reached the server.
struct TSqlFailure {
  int Code = 0;
  QString Text;
  bool Sent = true;  // false: the request never reached the server, which cannot have run it
};

class TSqlPrepared;

class TSqlConnection {
 public:
  // The session's sql_mode, set at every connect.
  static const QString SessionSqlMode;

  TSqlConnection();
  ~TSqlConnection();
  TSqlConnection(const TSqlConnection&) = delete;
  TSqlConnection& operator=(const TSqlConnection&) = delete;

  void setParams(const TSqlConnectionParams& params);
  const TSqlConnectionParams& params() const { return FParams; }
  void clearParams();

  // Called before every connect; returning false cancels the connect silently.
  void setBeforeConnect(std::function<bool()> hook) { FBeforeConnect = std::move(hook); }
  void setReconnectPolicy(std::shared_ptr<IReconnectPolicy> policy) { FPolicy = std::move(policy); }

  // Connects. Returns false when the before-connect hook cancelled; raises ESqlError
  // (kind ConnectFailed) when the server cannot be reached or refuses the login.
  [[nodiscard]] bool open();
  void close();
  bool isOpen() const;

  // Transactions (see the top of this file).
  void beginTransaction();
  void commit();
  void rollback() noexcept;
  int transactionDepth() const { return FDepth; }
  bool inTransaction() const { return FDepth > 0; }

  // Runs one statement without parameters and without result; returns the affected rows.
  int64_t execute(const QString& sql);
  // Checks the session (a trivial statement, through the reconnection rules).
  void ping();
  // The server's id of the current session (CONNECTION_ID()).
  int64_t serverConnectionId();

  // Reconnections made since construction (for logs and tests).
  int reconnectCount() const { return FReconnects; }
  // Bumped at every (re)connect: statements prepared on an older session prepare again.
  int generation() const { return FGeneration; }

  // Raises when called from another thread than the connection's own.
  void checkThread() const;

  // The client library's handle of the current session (null when closed).
  st_mysql* native() const { return FMysql; }

  // Statements prepared on this session, kept for reuse by later queries of the same text: a
  // query takes one while it lives and hands it back when it goes, so two live queries never
  // share one. Dropped whenever the session closes or is replaced.
  std::unique_ptr<TSqlPrepared> takePrepared(const QString& text);
  void keepPrepared(const QString& text, std::unique_ptr<TSqlPrepared> statement);

  // Runs `attempt` (which executes one statement and fills the failure) under the
  // reconnection rules for its role. `statement` is only used for messages and logs.
  void run(const QString& statement, TSqlStatementRole role,
           const std::function<bool(TSqlFailure&)>& attempt);

 private:
  void openSession();
  void dropPrepared();
  void reconnect();
  void endPreviousSession(int64_t id, int64_t serverStart);
  bool peerClosed() const;
  bool simpleQuery(const QString& sql, TSqlFailure& failure, int64_t* affected = nullptr);
  int64_t scalarQuery(const QString& sql);
  [[noreturn]] void failLostInTransaction(const QString& statement, const TSqlFailure& failure);
  // After a failed statement inside a transaction: whether the server undid the transaction.
  bool transactionUndoneBy(const TSqlFailure& failure);

  QString FName;
  QSqlDatabase FDb;
  st_mysql* FMysql = nullptr;
  TSqlConnectionParams FParams;
  std::function<bool()> FBeforeConnect;
  std::shared_ptr<IReconnectPolicy> FPolicy;
  QThread* FThread = nullptr;
  int FDepth = 0;
  bool FRollbackOnly = false;
  bool FLost = false;  // the server session is gone (found by a failed statement)
  bool FUndone = false;  // the server undid the open transaction (deadlock, lock-wait timeout)
  bool FEverOpened = false;
  bool FEncrypted = false;
  int FReconnects = 0;
  int FGeneration = 0;
  int64_t FServerId = 0;     // CONNECTION_ID() of the current session
  int64_t FServerStart = 0;  // when the server answering the session started (Unix time)
  std::multimap<QString, std::unique_ptr<TSqlPrepared>> FPrepared;
};

// Unit of work: begins (or joins) a transaction; rolls back in the destructor unless
// commit() was called. A nested guard's commit only leaves the outer transaction open.
class TSqlTransaction {
 public:
  explicit TSqlTransaction(TSqlConnection& conn) : FConn(conn) { FConn.beginTransaction(); }
  ~TSqlTransaction() {
    if (!FDone) FConn.rollback();
  }
  TSqlTransaction(const TSqlTransaction&) = delete;
  TSqlTransaction& operator=(const TSqlTransaction&) = delete;

  void commit() {
    FDone = true;
    FConn.commit();
  }
  void rollback() noexcept {
    if (!FDone) {
      FDone = true;
      FConn.rollback();
    }
  }

 private:
  TSqlConnection& FConn;
  bool FDone = false;
};

}  // namespace vorelin
