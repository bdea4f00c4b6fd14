// The test server and Qt's MariaDB driver: exact DECIMAL values and large blobs survive
// the round trip when queries run in high-precision mode.
#include "support/TestDatabase.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using vorelin::test::TTestSchema;

// Gives the schema and connection the name "smoke". The inner block ends the QSqlDatabase and
// QSqlQuery objects before removeDatabase, because Qt expects no object to still use a connection
// when it is removed.
TEST(MariaDbSmoke, DecimalAndBlobRoundTrip) {
  TTestSchema schema(QStringLiteral("smoke"));
  {
    QSqlDatabase db = schema.open(QStringLiteral("smoke"));
    QSqlQuery q(db);
    // In high-precision mode Qt returns numeric columns as strings. DECIMAL values are then
    // compared as text and never pass through double, which would lose the last digits of the
    // largest values.
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TABLE t (id INT PRIMARY KEY, monto DECIMAL(19,4) NOT NULL, datos LONGBLOB)")))
        << q.lastError().text().toStdString();

    // The values are written with exactly four decimals, as a DECIMAL(19,4) column returns them,
    // so "0.0000" and not "0" is the expected text.
    const QStringList values = {QStringLiteral("922337203685477.5807"), QStringLiteral("-0.0001"),
                                QStringLiteral("-922337203685477.5808"), QStringLiteral("0.0000")};
    // A 5 MiB blob from a fixed seed (42) has the same contents on every run. Only row 0 stores
    // it; the other rows get an empty array.
    QByteArray blob(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (auto& c : blob) c = static_cast<char>(gen.bounded(256));

    for (int i = 0; i < values.size(); ++i) {
      ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO t (id, monto, datos) VALUES (?, ?, ?)")));
      q.addBindValue(i);
      q.addBindValue(values[i]);
      q.addBindValue(i == 0 ? blob : QByteArray());
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    ASSERT_TRUE(q.exec(QStringLiteral("SELECT id, monto, datos FROM t ORDER BY id")));
    int row = 0;
    while (q.next()) {
      // Rows come back ordered by id, so row n is compared with values[n].
      EXPECT_EQ(q.value(1).toString(), values[row]) << "row " << row;
      if (row == 0) {
        const QByteArray back = q.value(2).toByteArray();
        // The SHA-1 digests are compared instead of the 5 MiB arrays, so a mismatch prints two
        // short values.
        EXPECT_EQ(QCryptographicHash::hash(back, QCryptographicHash::Sha1),
                  QCryptographicHash::hash(blob, QCryptographicHash::Sha1));
      }
      ++row;
    }
    // This catches rows lost on insert or read, since the loop alone would pass on fewer rows.
    EXPECT_EQ(row, values.size());
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("smoke"));
}
