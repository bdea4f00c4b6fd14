// A transaction the server undoes on its own: the deadlock victim's whole transaction is gone
// on the server, so nothing more of that unit of work may be sent (it would run on its own and
// be kept); a lock-wait timeout that undoes only its statement leaves the transaction usable.
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"
#include "support/TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace vorelin;
using vorelin::test::TTestSchema;

namespace {

TSqlConnectionParams ParametrosDe(const TTestSchema& schema) {
  TSqlConnectionParams p;
  p.Host = schema.coordinates().host;
  p.Port = schema.coordinates().port;
  p.Username = schema.coordinates().user;
  p.Password = schema.coordinates().password;
  p.Schema = schema.name();
  p.ConnectTimeoutSeconds = 5;
  return p;
}

class TransaccionDeshecha : public ::testing::Test {
 protected:
  void SetUp() override {
    schema = std::make_unique<TTestSchema>(QStringLiteral("sqldeshecha"));
    conn = std::make_unique<TSqlConnection>();
    conn->setParams(ParametrosDe(*schema));
    ASSERT_TRUE(conn->open());
    conn->execute(QStringLiteral("CREATE TABLE d (id INT NOT NULL PRIMARY KEY, v INT NOT NULL) ENGINE = InnoDB"));
    conn->execute(QStringLiteral("INSERT INTO d (id, v) SELECT seq, 0 FROM seq_1_to_60"));
  }
  void TearDown() override {
    conn.reset();
    if (!nombreOtra.isEmpty()) QSqlDatabase::removeDatabase(nombreOtra);
    schema.reset();
  }
  // A plain session of the test on the same schema.
  QSqlDatabase otra() {
    if (nombreOtra.isEmpty()) {
      nombreOtra = QStringLiteral("otra_%1").arg(schema->name());
      schema->open(nombreOtra);
    }
    return QSqlDatabase::database(nombreOtra);
  }
  int valor(const QString& sql) {
    QSqlQuery q(otra());
    if (!q.exec(sql) || !q.next()) {
      ADD_FAILURE() << q.lastError().text().toStdString();
      return -1;
    }
    return q.value(0).toInt();
  }

  std::unique_ptr<TTestSchema> schema;
  std::unique_ptr<TSqlConnection> conn;
  QString nombreOtra;
};

TEST_F(TransaccionDeshecha, TheDeadlockVictimSendsNothingMoreOfItsTransactionAndCanStartAgain) {
  // The other session changes many rows, so that the server picks this lighter one as victim.
  std::promise<void> filaDosTomada;
  std::promise<std::string> otraTermino;
  std::thread otraSesion;

  {
    TSqlTransaction tx(*conn);
    conn->execute(QStringLiteral("UPDATE d SET v = 1 WHERE id = 1"));
    // The other session starts only once this one holds row 1, so that its last update waits.
    otraSesion = std::thread([&, params = ParametrosDe(*schema)] {
      try {
        TSqlConnection c;
        c.setParams(params);
        if (!c.open()) throw std::runtime_error("no session");
        TSqlTransaction tx(c);
        c.execute(QStringLiteral("UPDATE d SET v = 7 WHERE id >= 3"));
        c.execute(QStringLiteral("UPDATE d SET v = 7 WHERE id = 2"));
        filaDosTomada.set_value();
        c.execute(QStringLiteral("UPDATE d SET v = 7 WHERE id = 1"));  // waits for the victim
        tx.commit();
        otraTermino.set_value({});
      } catch (const std::exception& e) {
        otraTermino.set_value(e.what());
      }
    });
    filaDosTomada.get_future().wait();
    try {
      conn->execute(QStringLiteral("UPDATE d SET v = 1 WHERE id = 2"));
      ADD_FAILURE() << "no deadlock";
    } catch (const ESqlError& e) {
      EXPECT_TRUE(e.isTransactionUndone()) << e.what();
      EXPECT_EQ(e.nativeCode(), 1213);
      EXPECT_TRUE(e.message().contains(QStringLiteral("deshizo la transacción"))) << e.what();
    }
    // Both a plain statement and a prepared one: refused, not run outside the transaction.
    for (const QString& sql : {QStringLiteral("INSERT INTO d (id, v) VALUES (100, 1)"),
                               QStringLiteral("INSERT INTO d (id, v) VALUES (:id, 1)")}) {
      SCOPED_TRACE(sql.toStdString());
      try {
        TSqlQuery q(*conn, sql);
        if (q.hasParameter(QStringLiteral("id"))) q.setInt(QStringLiteral("id"), 101);
        q.execute();
        ADD_FAILURE() << "the statement was sent";
      } catch (const ESqlError& e) {
        EXPECT_TRUE(e.isTransactionUndone()) << e.what();
      }
    }
    try {
      tx.commit();
      ADD_FAILURE() << "the commit succeeded";
    } catch (const ESqlError& e) {
      EXPECT_TRUE(e.isTransactionUndone()) << e.what();
    }
  }
  EXPECT_EQ(conn->transactionDepth(), 0);
  const std::string fallaOtra = otraTermino.get_future().get();
  otraSesion.join();
  EXPECT_EQ(fallaOtra, "");
  EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM d WHERE id >= 100")), 0);
  EXPECT_EQ(valor(QStringLiteral("SELECT v FROM d WHERE id = 1")), 7);

  // The unit of work started again on the same connection.
  TSqlTransaction otraVez(*conn);
  conn->execute(QStringLiteral("UPDATE d SET v = 1 WHERE id = 1"));
  conn->execute(QStringLiteral("INSERT INTO d (id, v) VALUES (100, 1)"));
  otraVez.commit();
  EXPECT_EQ(valor(QStringLiteral("SELECT v FROM d WHERE id = 1")), 1);
  EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM d WHERE id = 100")), 1);
}

TEST_F(TransaccionDeshecha, ALockWaitTimeoutThatUndoesOnlyItsStatementLeavesTheTransactionUsable) {
  // The server here undoes only the statement on a lock-wait timeout (its default).
  ASSERT_EQ(valor(QStringLiteral("SELECT @@innodb_rollback_on_timeout")), 0);
  QSqlQuery bloqueo(otra());
  ASSERT_TRUE(bloqueo.exec(QStringLiteral("START TRANSACTION")));
  ASSERT_TRUE(bloqueo.exec(QStringLiteral("SELECT v FROM d WHERE id = 5 FOR UPDATE")));
  conn->execute(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 0"));

  TSqlTransaction tx(*conn);
  conn->execute(QStringLiteral("INSERT INTO d (id, v) VALUES (200, 1)"));
  try {
    conn->execute(QStringLiteral("UPDATE d SET v = 1 WHERE id = 5"));
    ADD_FAILURE() << "no lock-wait timeout";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.nativeCode(), 1205);
    EXPECT_FALSE(e.isTransactionUndone()) << e.what();
  }
  conn->execute(QStringLiteral("INSERT INTO d (id, v) VALUES (201, 1)"));
  tx.commit();
  ASSERT_TRUE(bloqueo.exec(QStringLiteral("ROLLBACK")));
  EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM d WHERE id IN (200, 201)")), 2);
}

}  // namespace
