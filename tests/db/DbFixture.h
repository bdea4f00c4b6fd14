/*
 * Gives each test a new schema built from schema-37.sql, settings in a temporary directory
 * pointing at it, and a connected main data module registered as the global one. Setup rows and
 * checks go through a second, separately named session opened on first use. That session sees only
 * committed rows, and it can kill the main session. TearDown unregisters and destroys the module
 * before it removes the second connection and the schema.
 */
#pragma once
// A fresh schema 37 on the test server with a connected main data module.

#include "core/Settings.h"
#include "db/MainDataModule.h"
#include "support/TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vorelin::test {

inline QString schemaFile() {
  return QStringLiteral(VORELIN_TEST_SOURCE_DIR "/db/schema-37.sql");
}

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    schema = std::make_unique<TTestSchema>(QStringLiteral("db37"));
    schema->runSqlFile(schemaFile());
    QString warnings;
    settings = std::make_unique<TSettings>(dir.path(), warnings);
    settings->Host = schema->coordinates().host;
    settings->Port = schema->coordinates().port;
    settings->Username = schema->coordinates().user;
    settings->Password = schema->coordinates().password;
    settings->Schema = schema->name();
    dm = std::make_unique<TMainDataModule>();
    dm->setSettings(settings.get());
    SetMainDataModule(dm.get());
    // A failed connect ends SetUp with a fatal failure, and gtest then skips the test body.
    ASSERT_TRUE(dm->DatabaseConnect());
  }
  void TearDown() override {
    // The global pointer is cleared before the module it points at is destroyed. The module is
    // reset while the settings it was given still exist.
    SetMainDataModule(nullptr);
    dm.reset();
    if (!secondName.isEmpty()) QSqlDatabase::removeDatabase(secondName);
    schema.reset();
  }

  TSqlConnection& conn() { return dm->MainConnection(); }

  // A second session on the schema (to look at committed rows or kill the first session).
  QSqlDatabase second() {
    if (secondName.isEmpty()) {
      // The connection name is built from the schema name and is only opened once per test.
      secondName = QStringLiteral("second_%1").arg(schema->name());
      schema->open(secondName);
    }
    return QSqlDatabase::database(secondName);
  }
  void sql(const QString& statement) {
    QSqlQuery q(second());
    // A failed statement ends only this helper, and the calling test carries on.
    ASSERT_TRUE(q.exec(statement)) << q.lastError().text().toStdString() << "\n" << statement.toStdString();
  }
  QVariant scalar(const QString& statement) {
    QSqlQuery q(second());
    if (!q.exec(statement) || !q.next()) {
      ADD_FAILURE() << q.lastError().text().toStdString() << "\n" << statement.toStdString();
      // On failure the result is an invalid QVariant, which toInt and toString read as 0 and
      // empty.
      return {};
    }
    return q.value(0);
  }
  void killMain() {
    // The id is taken from the main session, and the kill is sent from the second one.
    const auto id = conn().serverConnectionId();
    sql(QStringLiteral("KILL %1").arg(id));
  }

  QTemporaryDir dir;
  std::unique_ptr<TTestSchema> schema;
  std::unique_ptr<TSettings> settings;
  std::unique_ptr<TMainDataModule> dm;
  QString secondName;
};

}  // namespace vorelin::test
