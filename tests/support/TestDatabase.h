#pragma once
// The MariaDB server of the tests. ./test starts a throw-away server and passes its
// coordinates by environment (VORELIN_TEST_DB_HOST, _PORT, _USER, _PASSWORD). Each
// fixture creates a schema of its own and drops it afterwards.
//
// A test that needs the server and cannot reach it fails: it never skips.

#include <QSqlDatabase>
#include <QString>

namespace vorelin::test {

struct TTestDbCoordinates {
  QString host;
  int port = 0;
  QString user;
  QString password;
};

// Reads the coordinates from the environment; fails the current test when they are missing.
TTestDbCoordinates testDbCoordinates();

// A schema of its own on the test server, dropped when the object goes away.
class TTestSchema {
 public:
  // Creates a schema with a unique name ("vorelin_" + prefix + process id + counter).
  explicit TTestSchema(const QString& prefix = QStringLiteral("t"));
  ~TTestSchema();
  TTestSchema(const TTestSchema&) = delete;
  TTestSchema& operator=(const TTestSchema&) = delete;

  const QString& name() const { return FName; }
  const TTestDbCoordinates& coordinates() const { return FCoords; }

  // Opens a new QMYSQL connection to this schema under the given connection name.
  QSqlDatabase open(const QString& connectionName) const;

  // Runs a file of SQL statements separated by ";" at line ends (the project's DDL files).
  void runSqlFile(const QString& path) const;

 private:
  TTestDbCoordinates FCoords;
  QString FName;
  QString FAdminConnection;
};

}  // namespace vorelin::test
