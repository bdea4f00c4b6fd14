/*
 * Each test gets a temporary folder set as XDG_CONFIG_HOME and a fresh schema loaded from the SQL
 * file. It can also get a lazily opened second Qt SQL connection for reading or changing that
 * schema apart from the code under test. TearDown undoes SetUp in reverse: it drops the second
 * connection, then the schema, then restores the saved environment value. ConnectedFixture adds
 * settings pointing at the schema and a connected program-wide data module, and clears both before
 * the base teardown runs.
 */
#pragma once
// A fresh schema 37 on the test server, a private base folder (XDG_CONFIG_HOME) and helpers to
// look at the schema from a second session.

#include "core/Settings.h"
#include "core/User.h"
#include "db/MainDataModule.h"
#include "support/TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace vorelin::test {

inline QString schemaFile() {
  // Built from a compile-time source directory, so the file is found whatever the test's working
  // directory is.
  return QStringLiteral(VORELIN_TEST_SOURCE_DIR "/db/schema-37.sql");
}

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the temporary folder could not be made, SetUp stops here before the environment is
    // changed.
    ASSERT_TRUE(home.isValid());
    // Saved so TearDown can put the caller's value back; while the test runs, anything placed
    // under XDG_CONFIG_HOME lands in home and goes away with it.
    FXdgAnterior = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    schema = std::make_unique<TTestSchema>(QStringLiteral("app"));
    schema->runSqlFile(schemaFile());
  }
  void TearDown() override {
    // secondName stays empty unless a test called second(), so a test that never used the second
    // session removes nothing.
    if (!secondName.isEmpty()) QSqlDatabase::removeDatabase(secondName);
    schema.reset();
    qputenv("XDG_CONFIG_HOME", FXdgAnterior);
  }

  // Settings that reach the test schema, kept in Folder.
  std::unique_ptr<TSettings> settingsFor(const QString& Folder) const {
    QString warnings;
    // Any warnings the constructor reports are dropped; the connection fields below overwrite what
    // it loaded, so the settings always reach this test's schema.
    auto s = std::make_unique<TSettings>(Folder, warnings);
    s->Host = schema->coordinates().host;
    s->Port = schema->coordinates().port;
    s->Username = schema->coordinates().user;
    s->Password = schema->coordinates().password;
    s->Schema = schema->name();
    return s;
  }

  QSqlDatabase second() {
    // Opened once per fixture under a name derived from the schema, and every later call returns
    // that same connection.
    if (secondName.isEmpty()) {
      secondName = QStringLiteral("second_%1").arg(schema->name());
      schema->open(secondName);
    }
    return QSqlDatabase::database(secondName);
  }
  void sql(const QString& statement) {
    QSqlQuery q(second());
    // A fatal assertion inside this void helper ends only the helper; the calling test goes on
    // unless it checks for fatal failures.
    ASSERT_TRUE(q.exec(statement)) << q.lastError().text().toStdString() << "\n" << statement.toStdString();
  }
  QVariant scalar(const QString& statement) {
    QSqlQuery q(second());
    if (!q.exec(statement) || !q.next()) {
      // A failed or empty query is a non-fatal failure; the invalid QVariant returned turns into 0
      // through toInt.
      ADD_FAILURE() << q.lastError().text().toStdString() << "\n" << statement.toStdString();
      return {};
    }
    return q.value(0);
  }
  // Inserts a user row directly; returns its id.
  int insertUser(const QString& name, const QString& password, const QString& role, bool active = true) {
    QSqlQuery q(second());
    q.prepare(
        QStringLiteral("INSERT INTO usuarios (usuario_nombre, usuario_nombre_completo, usuario_digest, "
                       "usuario_activo, usuario_rut, usuario_rol) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(QStringLiteral("Nombre de ") + name);
    q.addBindValue(TUser::getDigest(name, password));
    q.addBindValue(active ? 1 : 0);
    // Every user inserted here gets the same fixed RUT.
    q.addBindValue(11111111);
    q.addBindValue(role);
    if (!q.exec()) ADD_FAILURE() << q.lastError().text().toStdString();
    // On a failed insert the last id is invalid and the result is 0.
    return q.lastInsertId().toInt();
  }
  // Server sessions open on the test schema, besides the second session.
  int sessionsOnSchema() {
    // The server drops a closed session's thread shortly after the client leaves.
    for (int i = 0; i < 50 && sessionsOnSchemaNow() > 0; ++i) QThread::msleep(20);
    // After at most 50 waits of 20 ms, about one second, the count is read once more, so a session
    // that never closes shows up as non-zero.
    return sessionsOnSchemaNow();
  }
  int sessionsOnSchemaNow() {
    return scalar(
               QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1' AND ID <> "
                              "CONNECTION_ID()")
                   .arg(schema->name()))
        .toInt();
  }

  QTemporaryDir home;
  std::unique_ptr<TTestSchema> schema;
  QString secondName;

 private:
  QByteArray FXdgAnterior;
};

// The fixture with a connected program-wide data module.
class ConnectedFixture : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    settings = settingsFor(home.path());
    dm = std::make_unique<TMainDataModule>();
    dm->setSettings(settings.get());
    // The global points at dm only while dm is connected for this test.
    SetMainDataModule(dm.get());
    ASSERT_TRUE(dm->DatabaseConnect());
  }
  void TearDown() override {
    // The global is cleared before dm is destroyed, so it never points at a freed module.
    SetMainDataModule(nullptr);
    dm.reset();
    AppFixture::TearDown();
  }

  // Declared before dm so it is destroyed after it; dm only holds a raw pointer to these settings.
  std::unique_ptr<TSettings> settings;
  std::unique_ptr<TMainDataModule> dm;
};

}  // namespace vorelin::test
