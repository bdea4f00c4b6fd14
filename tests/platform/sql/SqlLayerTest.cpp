// The database layer against the real MariaDB: exact values, parameters, errors by native
// code, transactions that count depth, and reconnection inside and outside a transaction.
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"
#include "support/TestDatabase.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <limits>

using namespace vorelin;
using vorelin::test::TTestSchema;

namespace {

// Copies host, port, user and password from the test schema's coordinates and sets the schema
// name, so every connection built from these parameters works in the same per-test database; each
// connection made from them gets a connect timeout of 5 seconds.
TSqlConnectionParams paramsFor(const TTestSchema& schema) {
  TSqlConnectionParams p;
  p.Host = schema.coordinates().host;
  p.Port = schema.coordinates().port;
  p.Username = schema.coordinates().user;
  p.Password = schema.coordinates().password;
  p.Schema = schema.name();
  p.ConnectTimeoutSeconds = 5;
  return p;
}

// Reconnect policy that counts how often it is consulted. It answers Retry while the attempt
// number is at most FAllow and Fail after that. With FAllow = 3 and a server that never comes
// back, attempts 1, 2 and 3 retry and the fourth call fails, which is the count of 4 checked in
// the bounded-retry test.
class CountingPolicy : public IReconnectPolicy {
 public:
  explicit CountingPolicy(int allow) : FAllow(allow) {}
  TReconnectAction ConnectionLost(int attempt) override {
    ++Calls;
    return attempt <= FAllow ? TReconnectAction::Retry : TReconnectAction::Fail;
  }
  // Public so the test can read it. It is incremented before the decision, so the call that
  // answers Fail is counted too.
  int Calls = 0;

 private:
  int FAllow;
};

// Each test gets a fresh schema derived from "sqllayer" and one open TSqlConnection. Table t has a
// unique k for duplicate-key errors, and hijo references t.id for foreign-key errors.
class SqlLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    schema = std::make_unique<TTestSchema>(QStringLiteral("sqllayer"));
    conn = std::make_unique<TSqlConnection>();
    conn->setParams(paramsFor(*schema));
    // A fatal failure in SetUp keeps the test body from running, so no test runs on a connection
    // that did not open.
    ASSERT_TRUE(conn->open());
    // The unique key uk_k makes a second row with the same k fail. DECIMAL(19,4) holds the money
    // values, and utf8mb4 lets four-byte characters round-trip.
    conn->execute(QStringLiteral(
        "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, k INT NULL, monto DECIMAL(19,4) NULL, "
        "texto VARCHAR(200) NULL, largo LONGTEXT NULL, datos LONGBLOB NULL, UNIQUE KEY uk_k (k)) "
        "DEFAULT CHARSET = utf8mb4"));
    // hijo.t_id must name an existing t.id, so a child without a parent (1452) and deleting a
    // referenced parent (1451) both fail.
    conn->execute(
        QStringLiteral("CREATE TABLE hijo (id INT PRIMARY KEY, t_id INT NOT NULL, "
                       "CONSTRAINT fk_hijo_t FOREIGN KEY (t_id) REFERENCES t (id))"));
  }
  // The connections close first, then the second session's Qt connection is removed, and the
  // schema object is reset last, after every session using it is gone.
  void TearDown() override {
    conn.reset();
    other.reset();
    // killerName stays empty unless a test called second(), so there is then nothing to remove.
    if (killerName.size()) QSqlDatabase::removeDatabase(killerName);
    schema.reset();
  }

  // A second session on the same schema, to kill the first one and to look at committed rows.
  QSqlDatabase second() {
    // The second session is opened lazily, once per test, under a name derived from the schema.
    // Later calls look up the same connection by that name.
    if (!killerName.size()) {
      killerName = QStringLiteral("second_%1").arg(schema->name());
      schema->open(killerName);
    }
    return QSqlDatabase::database(killerName);
  }
  // Kills the fixture's server session from the second session, using the id that conn reports, so
  // the next statement on conn finds its connection gone. On failure the assertion prints the
  // server's error text.
  void killFirst() {
    const int64_t id = conn->serverConnectionId();
    QSqlQuery q(second());
    ASSERT_TRUE(q.exec(QStringLiteral("KILL %1").arg(id))) << q.lastError().text().toStdString();
  }
  // The second session sees only committed rows, so a count lower than what conn inserted means
  // those rows are uncommitted or rolled back. Returns -1 if the query yields no row.
  int countRowsSeenBySecond() {
    QSqlQuery q(second());
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM t")));
    return q.next() ? q.value(0).toInt() : -1;
  }

  std::unique_ptr<TTestSchema> schema;
  std::unique_ptr<TSqlConnection> conn;
  std::unique_ptr<TSqlConnection> other;
  // The Qt connection name of the second session; it is empty until second() first runs.
  QString killerName;
};

}  // namespace

// Only :Uno, :dos and :uno count as parameters. Quoted strings, backquoted identifiers, comments,
// := and :: are skipped. Occurrences lists every use in order with names in lower case (Uno
// becomes uno). Names keeps each distinct name once, in first-seen order.
TEST(SqlParameters, NamedParametersBecomePositionalOutsideQuotesAndComments) {
  const auto p = ParseSqlParameters(QStringLiteral(
      "SELECT ':no', \":nor\", `:col`, @a:=1, x::int /* :c */ FROM t WHERE a = :Uno AND b = :dos -- :com\n"
      "AND c = :uno AND d = 'it''s :x' AND e = 'a\\':y'"));
  EXPECT_EQ(p.Occurrences,
            QStringList({QStringLiteral("uno"), QStringLiteral("dos"), QStringLiteral("uno")}));
  EXPECT_EQ(p.Names, QStringList({QStringLiteral("uno"), QStringLiteral("dos")}));
  // There is one '?' per occurrence, so the repeated uno takes two placeholders: three in all.
  EXPECT_EQ(p.Positional.count(QLatin1Char('?')), 3);
  EXPECT_TRUE(p.Positional.contains(QStringLiteral("':no'")));
  // The backslash-escaped quote does not close the literal, so the :y inside it stays text and is
  // not a parameter.
  EXPECT_TRUE(p.Positional.contains(QStringLiteral("'a\\':y'")));
}

// What may run again on a new session: a statement taken for a read but that writes would be
// applied twice after a lost reply.
TEST(SqlStatementRoles, OnlyReadsAndSessionStatementsAreRepeatable) {
  // Leading whitespace, block, line and hash comments, parentheses and lower case must all be seen
  // through. Session SET, user-variable SET and START TRANSACTION are repeatable. SET GLOBAL and
  // SET PASSWORD count as writes, and COMMIT has a role of its own.
  const std::pair<const char*, TSqlStatementRole> cases[] = {
      {"SELECT 1", TSqlStatementRole::Repeatable},
      {"  /* c */ (select a FROM t) UNION (SELECT b FROM u)", TSqlStatementRole::Repeatable},
      {"-- comment\nSHOW INDEX FROM libros", TSqlStatementRole::Repeatable},
      {"WITH x AS (SELECT 1) SELECT * FROM x", TSqlStatementRole::Repeatable},
      {"DO 1", TSqlStatementRole::Repeatable},
      {"SET @v = :k", TSqlStatementRole::Repeatable},
      {"SET SESSION sql_mode = ''", TSqlStatementRole::Repeatable},
      {"START TRANSACTION", TSqlStatementRole::Repeatable},
      {"commit", TSqlStatementRole::Commit},
      {"SET GLOBAL max_connections = 10", TSqlStatementRole::Write},
      {"SET PASSWORD = PASSWORD('x')", TSqlStatementRole::Write},
      {"INSERT INTO t VALUES (1)", TSqlStatementRole::Write},
      {"  update t SET k = 1", TSqlStatementRole::Write},
      {"# c\nDELETE FROM t", TSqlStatementRole::Write},
      {"REPLACE INTO t VALUES (1)", TSqlStatementRole::Write},
      {"CALL procedimiento()", TSqlStatementRole::Write},
      {"ALTER TABLE t ADD COLUMN c INT", TSqlStatementRole::Write},
      {"KILL CONNECTION 4", TSqlStatementRole::Write},
  };
  // The statement is streamed with each failure so the failing case is named.
  for (const auto& [sql, role] : cases) EXPECT_EQ(SqlStatementRole(QString::fromLatin1(sql)), role) << sql;
}

// Money values must come back exactly, both from the column and from a computed expression. The
// values include the type's extremes, plus and minus one scaled unit, zero, and a value with all
// four decimals used.
TEST_F(SqlLayer, DecimalExtremesComeBackExactly) {
  const std::vector<Currency> values = {Currency::max(),
                                        Currency::min(),
                                        Currency::fromScaled(1),
                                        Currency::fromScaled(-1),
                                        Currency(),
                                        Currency::fromString(std::string_view("123456789012345.6789"))};
  // One prepared insert is reused for every row. k takes the index, so ORDER BY k returns the rows
  // in the order of values.
  TSqlQuery ins(*conn, QStringLiteral("INSERT INTO t (k, monto) VALUES (:k, :monto)"));
  for (size_t i = 0; i < values.size(); ++i) {
    ins.setInt(QStringLiteral("k"), static_cast<int>(i));
    ins.setCurrency(QStringLiteral("monto"), values[i]);
    ins.execute();
  }
  // copia is an expression, not the column itself, so its value reaches the reader as a computed
  // DECIMAL that must still convert exactly.
  TSqlQuery sel(*conn, QStringLiteral("SELECT k, monto, monto * 1 AS copia FROM t ORDER BY k"));
  sel.open();
  size_t row = 0;
  while (sel.next()) {
    EXPECT_EQ(sel.asCurrency(QStringLiteral("monto")), values[row]) << "row " << row;
    EXPECT_EQ(sel.asCurrency(QStringLiteral("copia")), values[row]) << "row " << row;
    ++row;
  }
  // Guards against the loop reading fewer rows than inserted, which would let the checks above
  // pass without comparing every value.
  EXPECT_EQ(row, values.size());
  // A DECIMAL the money type cannot hold is an error, not a silently wrong amount.
  conn->execute(QStringLiteral("INSERT INTO t (k, monto) VALUES (99, 999999999999999.9999)"));
  TSqlQuery big(*conn, QStringLiteral("SELECT monto FROM t WHERE k = :k"));
  big.setInt(QStringLiteral("k"), 99);
  big.open();
  ASSERT_TRUE(big.next());
  EXPECT_THROW(big.asCurrency(QStringLiteral("monto")), ESqlError);
}

// Seed 7 makes the 5 MiB of pseudo-random bytes the same on every run. The texts cover quotes,
// backslashes, SQL fragments, placeholder-like tokens, a NUL character and an empty string, and
// each text is also the key it is looked up by.
TEST_F(SqlLayer, FiveMegabyteBlobAndHostileTextRoundTrip) {
  // 5 * 1024 * 1024 = 5,242,880 bytes. Qt::Uninitialized skips zero-filling, since the loop below
  // writes every byte.
  QByteArray blob(5 * 1024 * 1024, Qt::Uninitialized);
  QRandomGenerator gen(7);
  for (auto& c : blob) c = static_cast<char>(gen.bounded(256));
  const QStringList texts = {
      QStringLiteral("O'Higgins \"comillas\" `tilde` \\ barra \\' \\\\"),
      QStringLiteral("'; DROP TABLE facturas;--"),
      QStringLiteral("Ñandú, pingüino, año: café à la crème ÿ"),
      QString::fromUtf8("€ 中文 Ω \xF0\x9F\x98\x80 emoji"),
      QStringLiteral(":param ? %s %1 ${x} \t\r\n"),
      QString(QChar(0)) + QStringLiteral("nul"),
      QString(QLatin1String("")),
  };
  // :texto appears twice, and both uses take the one bound value, so the VARCHAR and the LONGTEXT
  // columns get the same text.
  TSqlQuery ins(*conn,
                QStringLiteral("INSERT INTO t (k, texto, largo, datos) VALUES (:k, :texto, :texto, :datos)"));
  for (int i = 0; i < texts.size(); ++i) {
    ins.setInt(QStringLiteral("k"), i);
    ins.setText(QStringLiteral("texto"), texts[i]);
    // Only row 0 carries the blob. The other rows bind an empty QByteArray, which is expected back
    // as empty.
    ins.setBlob(QStringLiteral("datos"), i == 0 ? blob : QByteArray());
    ins.execute();
  }
  // The same query is reopened for each text with a new binding, so one statement serves all seven
  // lookups.
  TSqlQuery sel(*conn, QStringLiteral("SELECT k, texto, largo, datos FROM t WHERE texto = :texto"));
  for (int i = 0; i < texts.size(); ++i) {
    sel.setText(QStringLiteral("texto"), texts[i]);
    sel.open();
    ASSERT_TRUE(sel.next()) << "text " << i;
    EXPECT_EQ(sel.asInt(QStringLiteral("k")), i);
    EXPECT_EQ(sel.asString(QStringLiteral("texto")), texts[i]);
    EXPECT_EQ(sel.asString(QStringLiteral("largo")), texts[i]);
    // The empty string is expected to be stored as text, not as NULL.
    EXPECT_FALSE(sel.isNull(QStringLiteral("texto")));
    // LONGBLOB counts as a blob field and LONGTEXT does not, though both are large types.
    EXPECT_TRUE(sel.isBlobField(QStringLiteral("datos")));
    EXPECT_FALSE(sel.isBlobField(QStringLiteral("largo")));
    if (i == 0) {
      // Comparing SHA-1 digests instead of the two buffers keeps a failure message short.
      EXPECT_EQ(QCryptographicHash::hash(sel.asBlob(QStringLiteral("datos")), QCryptographicHash::Sha1),
                QCryptographicHash::hash(blob, QCryptographicHash::Sha1));
    } else {
      EXPECT_TRUE(sel.asBlob(QStringLiteral("datos")).isEmpty());
    }
  }
  // Seven rows visible to the other session show that statements run outside a transaction are
  // committed at once.
  EXPECT_EQ(countRowsSeenBySecond(), texts.size());
}

// Errors carry the server's native code with predicates over it. The message quotes the statement
// as written, with :k rather than the positional form, along with the server's own text.
TEST_F(SqlLayer, ErrorsAreRecognisedByNativeCodeAndNameTheStatement) {
  conn->execute(QStringLiteral("INSERT INTO t (id, k) VALUES (1, 1)"));
  TSqlQuery dup(*conn, QStringLiteral("INSERT INTO t (k) VALUES (:k)"));
  dup.setInt(QStringLiteral("k"), 1);
  try {
    // k = 1 already exists from the row above, so uk_k rejects the insert with 1062.
    dup.execute();
    FAIL() << "duplicate accepted";
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.isDuplicateKey());
    EXPECT_EQ(e.nativeCode(), 1062);
    EXPECT_TRUE(e.message().contains(QStringLiteral("INSERT INTO t (k) VALUES (:k)"))) << e.what();
    EXPECT_TRUE(e.message().contains(QStringLiteral("Duplicate"))) << e.what();
  }
  TSqlQuery orphan(*conn, QStringLiteral("INSERT INTO hijo (id, t_id) VALUES (1, :t)"));
  // No t row has id 42, so the foreign key rejects the child with 1452.
  orphan.setInt(QStringLiteral("t"), 42);
  try {
    orphan.execute();
    FAIL() << "orphan accepted";
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.isForeignKey());
    EXPECT_EQ(e.nativeCode(), 1452);
  }
  // A child now references t.id 1, so deleting that parent is refused with 1451. Both directions
  // report isForeignKey.
  conn->execute(QStringLiteral("INSERT INTO hijo (id, t_id) VALUES (1, 1)"));
  try {
    conn->execute(QStringLiteral("DELETE FROM t WHERE id = 1"));
    FAIL() << "referenced row deleted";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.nativeCode(), 1451);
    EXPECT_TRUE(e.isForeignKey());
  }
  // The strict session mode refuses a text that does not fit instead of cutting it.
  TSqlQuery longText(*conn, QStringLiteral("INSERT INTO t (k, texto) VALUES (5, :t)"));
  // 201 characters, one more than VARCHAR(200) allows.
  longText.setText(QStringLiteral("t"), QString(201, QLatin1Char('x')));
  EXPECT_THROW(longText.execute(), ESqlError);
  // Unknown parameter names are caught before anything runs.
  EXPECT_THROW(dup.setInt(QStringLiteral("kk"), 1), ESqlError);
}

// Every kind of column comes back as the same value through both protocols: prepared (a
// statement with parameters) and plain text (one without).
TEST_F(SqlLayer, ValuesOfEveryKindAreTheSameThroughBothProtocols) {
  // There is one column per kind of value. Row 1 fills each with an edge value, and row 2 sets
  // only id, so all its other columns are NULL.
  conn->execute(QStringLiteral(
      "CREATE TABLE tipos (id INT PRIMARY KEY, f DATE NULL, fh DATETIME(3) NULL, h TIME NULL, "
      "grande BIGINT UNSIGNED NULL, negativo BIGINT NULL, chico TINYINT NULL, real_ DOUBLE NULL, "
      "flotante FLOAT NULL, marca TIMESTAMP NULL DEFAULT NULL, texto TEXT NULL, bin VARBINARY(10) NULL)"));
  TSqlQuery ins(
      *conn, QStringLiteral("INSERT INTO tipos VALUES (:id, :f, :fh, :h, :g, :n, :c, :r, :fl, :m, :t, :b)"));
  ins.setInt(QStringLiteral("id"), 1);
  // A leap day, and 125 ms to check that DATETIME(3) keeps milliseconds.
  ins.setDate(QStringLiteral("f"), QDate(2024, 2, 29));
  ins.setDateTime(QStringLiteral("fh"), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 125)));
  ins.setValue(QStringLiteral("h"), QVariant(QTime(7, 5, 3)));
  // 18446744073709551615 is 2^64 - 1, the largest BIGINT UNSIGNED, which no int64 can hold, so it
  // is bound as qulonglong.
  ins.setValue(QStringLiteral("g"), QVariant(qulonglong(18446744073709551615ULL)));
  ins.setInt64(QStringLiteral("n"), std::numeric_limits<int64_t>::min());
  ins.setBool(QStringLiteral("c"), true);
  // 0.1 has no exact binary form, so equality after the round trip shows that neither protocol
  // lost digits.
  ins.setDouble(QStringLiteral("r"), 0.1);
  // 19.5 is exact in single precision, so the FLOAT column can return it equal to the double bound
  // here.
  ins.setDouble(QStringLiteral("fl"), 19.5);
  ins.setDateTime(QStringLiteral("m"), QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
  ins.setText(QStringLiteral("t"), QString::fromUtf8("ñandú €"));
  // The explicit length 3 keeps the leading NUL byte, which a C-string constructor would stop at.
  ins.setBlob(QStringLiteral("b"), QByteArray("\0\1\2", 3));
  ins.execute();
  conn->execute(QStringLiteral("INSERT INTO tipos (id) VALUES (2)"));

  const QString columnas =
      QStringLiteral("f, fh, h, grande, negativo, chico, real_, flotante, marca, texto, bin");
  // preparada has a parameter and goes through the prepared protocol. texto embeds the id in its
  // text and has none, so it uses the plain text protocol. Both read the same row.
  TSqlQuery preparada(*conn, QStringLiteral("SELECT %1 FROM tipos WHERE id = :id").arg(columnas));
  for (int id : {1, 2}) {
    SCOPED_TRACE(id);
    preparada.setInt(QStringLiteral("id"), id);
    preparada.open();
    // Built anew for each id, because the id is part of its text.
    TSqlQuery texto(*conn, QStringLiteral("SELECT %1 FROM tipos WHERE id = %2").arg(columnas).arg(id));
    texto.open();
    ASSERT_TRUE(preparada.next());
    ASSERT_TRUE(texto.next());
    for (const QString& c : preparada.fieldNames()) {
      SCOPED_TRACE(c.toStdString());
      EXPECT_EQ(preparada.value(c), texto.value(c));
      // Row 2 set only id, so every selected column must be NULL there, and none in row 1.
      EXPECT_EQ(preparada.isNull(c), id == 2);
    }
    if (id == 1) {
      EXPECT_EQ(preparada.asDate(QStringLiteral("f")), QDate(2024, 2, 29));
      EXPECT_EQ(preparada.asDateTime(QStringLiteral("fh")),
                QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 125)));
      EXPECT_EQ(preparada.value(QStringLiteral("h")).toTime(), QTime(7, 5, 3));
      EXPECT_EQ(preparada.value(QStringLiteral("grande")).toULongLong(), 18446744073709551615ULL);
      EXPECT_EQ(preparada.asInt64(QStringLiteral("negativo")), std::numeric_limits<int64_t>::min());
      EXPECT_TRUE(preparada.asBool(QStringLiteral("chico")));
      EXPECT_EQ(preparada.asDouble(QStringLiteral("real_")), 0.1);
      EXPECT_EQ(preparada.asDouble(QStringLiteral("flotante")), 19.5);
      EXPECT_EQ(preparada.asDateTime(QStringLiteral("marca")), QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
      EXPECT_EQ(preparada.asString(QStringLiteral("texto")), QString::fromUtf8("ñandú €"));
      EXPECT_EQ(preparada.asBlob(QStringLiteral("bin")), QByteArray("\0\1\2", 3));
      EXPECT_TRUE(preparada.isBlobField(QStringLiteral("bin")));
      EXPECT_FALSE(preparada.isBlobField(QStringLiteral("texto")));
    }
  }
}

// Texts built with many placeholders bind them by position; a count that does not match the
// text is refused before anything runs.
TEST_F(SqlLayer, PositionalPlaceholdersBindManyRowsInOneStatement) {
  // 15,000 rows of two columns give 30,000 positional placeholders in one statement.
  constexpr int kFilas = 15000;  // 30,000 placeholders
  QString sql = QStringLiteral("INSERT INTO t (k, texto) VALUES ");
  // The first group has no leading comma: "(?,?),(?,?),...".
  for (int i = 0; i < kFilas; ++i) sql += i ? QStringLiteral(",(?,?)") : QStringLiteral("(?,?)");
  // TSqlPositional declares the placeholder count up front, since the text has no named parameters
  // to count.
  TSqlQuery ins(*conn, sql, TSqlPositional{2 * kFilas});
  for (int i = 0; i < kFilas; ++i) {
    // Index 2i is row i's k and 2i+1 its texto. For i = 14999 these are 29998 and 29999, the last
    // valid indexes.
    ins.setPositional(2 * i, i);
    ins.setPositional(2 * i + 1, QStringLiteral("fila %1").arg(i));
  }
  // execute returns the number of affected rows, here one per group.
  EXPECT_EQ(ins.execute(), kFilas);
  EXPECT_EQ(countRowsSeenBySecond(), kFilas);
  TSqlQuery ultima(*conn, QStringLiteral("SELECT texto FROM t WHERE k = :k"));
  ultima.setInt(QStringLiteral("k"), kFilas - 1);
  ultima.open();
  ASSERT_TRUE(ultima.next());
  EXPECT_EQ(ultima.asString(QStringLiteral("texto")), QStringLiteral("fila %1").arg(kFilas - 1));

  // Index 30000 is one past the last valid index, 29999, so it throws.
  EXPECT_THROW(ins.setPositional(2 * kFilas, 1), ESqlError);
  // The text has two '?' but only one is declared. execute throws, and the unchanged count shows
  // nothing was inserted.
  TSqlQuery corta(*conn, QStringLiteral("INSERT INTO t (k, texto) VALUES (?, ?)"), TSqlPositional{1});
  corta.setPositional(0, 1);
  EXPECT_THROW(corta.execute(), ESqlError);
  EXPECT_EQ(countRowsSeenBySecond(), kFilas);
}

// A parameter that is never bound (monto) is sent as NULL. A null QString given to setText is
// stored as empty text, not NULL.
TEST_F(SqlLayer, UnsetParametersAreNullAndEmptyTextIsNotNull) {
  TSqlQuery ins(*conn, QStringLiteral("INSERT INTO t (k, texto, monto) VALUES (:k, :texto, :monto)"));
  ins.setInt(QStringLiteral("k"), 1);
  ins.setText(QStringLiteral("texto"), QString());
  ins.execute();
  TSqlQuery sel(*conn, QStringLiteral("SELECT texto, monto FROM t WHERE k = 1"));
  sel.open();
  ASSERT_TRUE(sel.next());
  EXPECT_FALSE(sel.isNull(QStringLiteral("texto")));
  EXPECT_TRUE(sel.isNull(QStringLiteral("monto")));
}

// Transactions nest by depth on the connection. An inner commit only ends the inner unit and
// leaves depth 1, with nothing sent to the server as committed. The outer rollback then undoes
// both inserts.
TEST_F(SqlLayer, NestedBeginDoesNotCommitTheOuterTransaction) {
  {
    TSqlTransaction outer(*conn);
    conn->execute(QStringLiteral("INSERT INTO t (k) VALUES (1)"));
    {
      TSqlTransaction inner(*conn);
      conn->execute(QStringLiteral("INSERT INTO t (k) VALUES (2)"));
      inner.commit();
    }
    EXPECT_EQ(conn->transactionDepth(), 1);
    EXPECT_EQ(countRowsSeenBySecond(), 0);  // nothing committed yet
    outer.rollback();
  }
  EXPECT_EQ(countRowsSeenBySecond(), 0);

  // An inner unit that fails makes the outer commit fail and roll everything back.
  {
    TSqlTransaction outer(*conn);
    conn->execute(QStringLiteral("INSERT INTO t (k) VALUES (3)"));
    { TSqlTransaction inner(*conn); }  // destroyed without commit
    EXPECT_THROW(outer.commit(), ESqlError);
  }
  EXPECT_EQ(conn->transactionDepth(), 0);
  EXPECT_EQ(countRowsSeenBySecond(), 0);

  {
    TSqlTransaction outer(*conn);
    conn->execute(QStringLiteral("INSERT INTO t (k) VALUES (4)"));
    outer.commit();
  }
  // Only k = 4 is visible, from the one outer transaction that committed with no failed inner
  // unit.
  EXPECT_EQ(countRowsSeenBySecond(), 1);
}

TEST_F(SqlLayer, StatementListRunsEachStatementAndNamesTheFailingOne) {
  // The statements run in order on one session, so @v set by the first carries k to the other two.
  // Named parameters are bound once for the whole list, and result() holds the last statement's
  // rows.
  TSqlStatementList list(
      *conn, {QStringLiteral("SET @v = :k"), QStringLiteral("INSERT INTO t (k, texto) VALUES (@v, :texto)"),
              QStringLiteral("SELECT k, texto FROM t WHERE k = @v")});
  list.setInt(QStringLiteral("k"), 7);
  list.setText(QStringLiteral("texto"), QStringLiteral("siete"));
  list.execute();
  ASSERT_TRUE(list.result().next());
  EXPECT_EQ(list.result().asString(QStringLiteral("texto")), QStringLiteral("siete"));

  TSqlStatementList bad(*conn, {QStringLiteral("INSERT INTO t (k) VALUES (8)"),
                                QStringLiteral("INSERT INTO no_existe VALUES (1)")});
  try {
    // The second statement fails on the missing table. The message must give its position as
    // "sentencia 2 de 2" and quote the statement.
    bad.execute();
    FAIL();
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("sentencia 2 de 2"))) << e.what();
    EXPECT_TRUE(e.message().contains(QStringLiteral("no_existe"))) << e.what();
  }
  // The one row is k = 7 from the first list. The failed list's first insert, k = 8, was undone,
  // so a list commits all of its statements or none.
  EXPECT_EQ(countRowsSeenBySecond(), 1);  // the first insert of the failed list was undone
}

TEST_F(SqlLayer, KilledSessionOutsideTransactionAsksOnceAndTheStatementSucceeds) {
  int asked = 0;
  // The callback counts each question and agrees to reconnect.
  conn->setReconnectPolicy(std::make_shared<TAskReconnectPolicy>([&] {
    ++asked;
    return true;
  }));
  // The old server connection id is kept to show that the reconnection opened a different session.
  const int64_t before = conn->serverConnectionId();
  killFirst();
  TSqlQuery ins(*conn, QStringLiteral("INSERT INTO t (k) VALUES (:k)"));
  ins.setInt(QStringLiteral("k"), 1);
  ins.execute();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(conn->reconnectCount(), 1);
  EXPECT_NE(conn->serverConnectionId(), before);
  // Exactly one row shows the insert was applied once after the reconnection, not twice.
  EXPECT_EQ(countRowsSeenBySecond(), 1);

  // The new session has the same sql_mode.
  TSqlQuery mode(*conn, QStringLiteral("SELECT @@SESSION.sql_mode AS m"));
  // The new session must carry the strict mode that made the 201-character text fail in the error
  // test.
  mode.open();
  ASSERT_TRUE(mode.next());
  EXPECT_TRUE(mode.asString(QStringLiteral("m")).contains(QStringLiteral("STRICT_ALL_TABLES")));

  // Declining leaves the statement failed with the lost-connection error.
  conn->setReconnectPolicy(std::make_shared<TAskReconnectPolicy>([&] {
    ++asked;
    return false;
  }));
  killFirst();
  try {
    ins.execute();
    FAIL();
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.what();
  }
  EXPECT_EQ(asked, 2);
}

TEST_F(SqlLayer, KilledSessionInsideTransactionFailsAndNothingIsCommitted) {
  int asked = 0;
  conn->setReconnectPolicy(std::make_shared<TAskReconnectPolicy>([&] {
    ++asked;
    return true;
  }));
  try {
    // The first insert went to the session that is then killed. Resuming on a new session would
    // commit the second insert without the first, so the error is expected instead.
    TSqlTransaction tx(*conn);
    conn->execute(QStringLiteral("INSERT INTO t (k) VALUES (1)"));
    killFirst();
    conn->execute(QStringLiteral("INSERT INTO t (k) VALUES (2)"));
    tx.commit();
    FAIL() << "statement after the kill succeeded inside the transaction";
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.what();
  }
  // Inside a transaction the policy is never consulted. The failure also resets the depth to 0.
  EXPECT_EQ(asked, 0);  // never reconnected inside the transaction
  EXPECT_EQ(conn->transactionDepth(), 0);
  EXPECT_EQ(countRowsSeenBySecond(), 0);
  // Outside the transaction the next statement reconnects (asking once).
  conn->execute(QStringLiteral("INSERT INTO t (k) VALUES (3)"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(countRowsSeenBySecond(), 1);
}

TEST_F(SqlLayer, AutomationRetriesWithoutQuestionAndStopsAfterTheBound) {
  // A bounded policy built with 3 and 0 reconnects after the kill without any question.
  conn->setReconnectPolicy(std::make_shared<TBoundedRetryPolicy>(3, 0));
  killFirst();
  conn->execute(QStringLiteral("INSERT INTO t (k) VALUES (1)"));
  EXPECT_EQ(conn->reconnectCount(), 1);

  auto counting = std::make_shared<CountingPolicy>(3);
  conn->setReconnectPolicy(counting);
  TSqlConnectionParams unreachable = conn->params();
  unreachable.Host = QStringLiteral("127.0.0.1");
  unreachable.Port = 1;  // nothing listens: every reconnection attempt fails
  killFirst();
  // The parameters are changed after the kill, so every reconnection attempt goes to the
  // unreachable address.
  conn->setParams(unreachable);
  try {
    conn->execute(QStringLiteral("INSERT INTO t (k) VALUES (2)"));
    FAIL();
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.what();
  }
  // Attempts 1 to 3 return Retry and each fails. Attempt 4 returns Fail, and the lost-connection
  // error reaches the caller.
  EXPECT_EQ(counting->Calls, 4);  // three attempts, then the policy gives up
}

// Prepared statements are reused by later queries of the same text, never shared by two live
// queries, and prepared again on a new session after the old one was lost.
TEST_F(SqlLayer, PreparedStatementsAreReusedButNeverSharedOrCarriedAcrossSessions) {
  for (int k = 1; k <= 3; ++k) {
    TSqlQuery ins(*conn, QStringLiteral("INSERT INTO t (k, texto) VALUES (:k, :texto)"));
    ins.setInt(QStringLiteral("k"), k);
    ins.setText(QStringLiteral("texto"), QStringLiteral("fila %1").arg(k));
    ins.execute();
  }
  const QString texto = QStringLiteral("SELECT texto FROM t WHERE k >= :k ORDER BY k");
  // Each call builds a new query of the same text and opens it. The unique_ptr lets each block
  // decide how long its query lives.
  auto leer = [&](int desde) {
    auto q = std::make_unique<TSqlQuery>(*conn, texto);
    q->setInt(QStringLiteral("k"), desde);
    q->open();
    return q;
  };
  {
    // Two live queries of one text each keep their own rows.
    auto exterior = leer(1);
    ASSERT_TRUE(exterior->next());
    EXPECT_EQ(exterior->asString(QStringLiteral("texto")), QStringLiteral("fila 1"));
    {
      auto interior = leer(3);
      ASSERT_TRUE(interior->next());
      EXPECT_EQ(interior->asString(QStringLiteral("texto")), QStringLiteral("fila 3"));
      EXPECT_FALSE(interior->next());
    }
    // exterior moves on to fila 2, showing its result set survived interior.
    ASSERT_TRUE(exterior->next());
    EXPECT_EQ(exterior->asString(QStringLiteral("texto")), QStringLiteral("fila 2"));
  }
  // A later query of the same text (now taken from the kept statements) binds its own value.
  {
    // Both earlier queries are gone. A new one binding 2 must start at fila 2, not reuse the old
    // value.
    auto q = leer(2);
    ASSERT_TRUE(q->next());
    EXPECT_EQ(q->asString(QStringLiteral("texto")), QStringLiteral("fila 2"));
  }
  // After the session is lost, the kept statements are gone with it and the text prepares again.
  conn->setReconnectPolicy(std::make_shared<TBoundedRetryPolicy>(3, 10));
  killFirst();
  {
    auto q = leer(3);
    ASSERT_TRUE(q->next());
    EXPECT_EQ(q->asString(QStringLiteral("texto")), QStringLiteral("fila 3"));
  }
  // Exactly one reconnection, made by the query after the kill, which prepared its text again on
  // the new session.
  EXPECT_EQ(conn->reconnectCount(), 1);
}
