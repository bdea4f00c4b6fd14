/*
 * Gives each TTestSchema its own schema on the MariaDB server named by the environment, through
 * Qt's QMYSQL driver. The constructor reads the coordinates, opens an admin connection without a
 * schema and recreates the schema. open() and runSqlFile() open further connections to that
 * schema. The destructor drops the schema over the admin connection and then unregisters that
 * connection. Connection names are built from the unique schema name, so several schemas can be in
 * use at once.
 */
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace vorelin::test {

namespace {
std::atomic<int> gSchemaCounter{0};

QSqlDatabase openServer(const TTestDbCoordinates& c, const QString& connectionName,
                        const QString& schema) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
  db.setHostName(c.host);
  db.setPort(c.port);
  db.setUserName(c.user);
  db.setPassword(c.password);
  if (!schema.isEmpty()) db.setDatabaseName(schema);
  // Bounds the connection attempt to 5 seconds, so an unreachable server fails fast with the
  // thrown message.
  db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5"));
  if (!db.open()) {
    throw std::runtime_error("cannot connect to the test MariaDB at " + c.host.toStdString() + ":" +
                             std::to_string(c.port) + ": " + db.lastError().text().toStdString());
  }
  return db;
}
}  // namespace

TTestDbCoordinates testDbCoordinates() {
  TTestDbCoordinates c;
  c.host = qEnvironmentVariable("VORELIN_TEST_DB_HOST");
  c.port = qEnvironmentVariableIntValue("VORELIN_TEST_DB_PORT");
  c.user = qEnvironmentVariable("VORELIN_TEST_DB_USER");
  c.password = qEnvironmentVariable("VORELIN_TEST_DB_PASSWORD");
  if (c.host.isEmpty() || c.port == 0 || c.user.isEmpty()) {
    ADD_FAILURE() << "VORELIN_TEST_DB_HOST/_PORT/_USER are not set: run the tests through ./test, "
                     "which starts the test MariaDB server";
    // Throws after recording the failure, so no caller ever goes on with empty coordinates; an
    // empty password is accepted.
    throw std::runtime_error("test database coordinates missing");
  }
  return c;
}

TTestSchema::TTestSchema(const QString& prefix) : FCoords(testDbCoordinates()) {
  const int n = gSchemaCounter.fetch_add(1);
  // "vorelin_": the test account may create and drop only schemas with that prefix.
  FName = QStringLiteral("vorelin_%1_%2_%3").arg(prefix).arg(::getpid()).arg(n);
  FAdminConnection = QStringLiteral("admin_%1").arg(FName);
  QSqlDatabase admin = openServer(FCoords, FAdminConnection, {});
  QSqlQuery q(admin);
  // Dropping first replaces any schema left under the same name with an empty one.
  if (!q.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(FName)) ||
      !q.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci").arg(FName))) {
    throw std::runtime_error("cannot create schema: " + q.lastError().text().toStdString());
  }
}

TTestSchema::~TTestSchema() {
  {
    QSqlDatabase admin = QSqlDatabase::database(FAdminConnection, false);
    if (admin.isValid() && (admin.isOpen() || admin.open())) {
      QSqlQuery q(admin);
      q.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(FName));
    }
    admin.close();
  }
  QSqlDatabase::removeDatabase(FAdminConnection);
}

QSqlDatabase TTestSchema::open(const QString& connectionName) const {
  return openServer(FCoords, connectionName, FName);
}

// Lines are gathered until one whose trimmed text ends in ";", so "CREATE TABLE a (", "id INT",
// ");" run as one statement. A last statement without ";" runs at the end. It uses its own
// connection name, unregistered once the scope has released its handles.
void TTestSchema::runSqlFile(const QString& path) const {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  const QString text = QString::fromUtf8(f.readAll());
  const QString conn = FAdminConnection + QStringLiteral("_file");
  {
    QSqlDatabase db = openServer(FCoords, conn, FName);
    QSqlQuery q(db);
    QString statement;
    const auto lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
      const QString t = line.trimmed();
      // "--" lines are dropped only between statements; inside a pending statement they are kept
      // and sent with it.
      if (t.startsWith(QStringLiteral("--")) && statement.trimmed().isEmpty()) continue;
      statement += line + QLatin1Char('\n');
      if (t.endsWith(QLatin1Char(';'))) {
        if (!q.exec(statement)) {
          throw std::runtime_error("SQL failed in " + path.toStdString() + ": " +
                                   q.lastError().text().toStdString() + "\n" + statement.toStdString());
        }
        statement.clear();
      }
    }
    if (!statement.trimmed().isEmpty() && !q.exec(statement))
      throw std::runtime_error("SQL failed: " + q.lastError().text().toStdString());
    db.close();
  }
  QSqlDatabase::removeDatabase(conn);
}

}  // namespace vorelin::test
