#pragma once
// One MariaDB connection through Qt Sql's QMYSQL driver.
//
// - A connection belongs to the thread that created it; using it from another thread raises.
// - The session is prepared at connect: utf8mb4 and a strict sql_mode (no silent truncation).
// - Transactions count depth: the outermost begin opens the real transaction, nested begins
//   join it, only the outermost commit commits, and an inner rollback makes the whole
//   transaction roll back (use TSqlTransaction rather than these calls directly).
// - Reconnection is our own, never the driver's: when the server is gone outside a
//   transaction, the reconnect policy decides (ask the user, or retry a bounded number of
//   times) and the statement runs again on the new session. Inside a transaction the
//   connection is never re-established silently: the statement fails, the server has rolled
//   the transaction back, and every further statement of that transaction fails too.

#include "platform/sql/SqlError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QThread;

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

class TSqlQuery;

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
  // Bumped at every (re)connect: queries prepared on an older session prepare again.
  int generation() const { return FGeneration; }

  QSqlDatabase& database() { return FDb; }
  // Raises when called from another thread than the connection's own.
  void checkThread() const;

  // Statements prepared on this session, kept for reuse by later queries of the same text: a
  // query takes one while it lives and hands it back when it goes, so two live queries never
  // share one. Dropped whenever the session closes or is replaced.
  std::unique_ptr<QSqlQuery> takePrepared(const QString& text);
  void keepPrepared(const QString& text, std::unique_ptr<QSqlQuery> query);

  // Runs `attempt` (which executes one statement and fills the error on failure) under the
  // reconnection rules. `statement` is only used for messages and logs.
  void run(const QString& statement, const std::function<bool(class QSqlError&)>& attempt);

 private:
  void openSession();
  void dropPrepared();
  void reconnect();
  [[noreturn]] void failLostInTransaction(const QString& statement, const QSqlError& error);

  QString FName;
  QSqlDatabase FDb;
  TSqlConnectionParams FParams;
  std::function<bool()> FBeforeConnect;
  std::shared_ptr<IReconnectPolicy> FPolicy;
  QThread* FThread = nullptr;
  int FDepth = 0;
  bool FRollbackOnly = false;
  bool FLost = false;  // the server session is gone (found by a failed statement)
  bool FEverOpened = false;
  int FReconnects = 0;
  int FGeneration = 0;
  std::multimap<QString, std::unique_ptr<QSqlQuery>> FPrepared;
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
