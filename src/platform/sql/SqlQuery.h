#pragma once
// One statement with named parameters on a TSqlConnection: the only way the program runs
// SQL. Every value travels as a bound parameter; identifiers are part of the constant text.
//
// Parameters are written ":name" in the text (case does not matter); a parameter that is not
// set is NULL. Money is bound as exact decimal text: a column assignment or comparison keeps
// it exact; in arithmetic write CAST(:name AS DECIMAL(19,4)) so the server does not take it
// as a double. Every query reads numbers in high precision: DECIMAL arrives as text and
// becomes a Currency without passing through a double.

#include "base/Currency.h"
#include "platform/sql/SqlConnection.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace vorelin {

// The named parameters of one statement and the positional form the driver receives.
struct TSqlParsedStatement {
  QString Positional;       // the text with each ":name" replaced by "?"
  QStringList Occurrences;  // lower-case name of each "?", in order
  QStringList Names;        // distinct lower-case names, in first-use order
  QSet<QString> Distinct;   // the same names, for look-ups
};
TSqlParsedStatement ParseSqlParameters(const QString& sql);

// Typed parameter values, shared by single statements and statement lists.
class TSqlParameterSet {
 public:
  virtual ~TSqlParameterSet() = default;

  // Raises when the statement has no parameter of that name.
  void setValue(const QString& name, const QVariant& value);
  void setNull(const QString& name);
  void setInt(const QString& name, int32_t v) { setValue(name, QVariant(v)); }
  void setInt64(const QString& name, int64_t v) { setValue(name, QVariant(static_cast<qlonglong>(v))); }
  void setBool(const QString& name, bool v) { setValue(name, QVariant(v ? 1 : 0)); }
  void setDouble(const QString& name, double v) { setValue(name, QVariant(v)); }
  void setCurrency(const QString& name, Currency v) { setValue(name, QVariant(v.toString())); }
  void setText(const QString& name, const QString& v);
  void setDate(const QString& name, const QDate& v);
  void setDateTime(const QString& name, const QDateTime& v);
  void setBlob(const QString& name, const QByteArray& v);
  void clearParameters() { FValues.clear(); }

  virtual bool hasParameter(const QString& name) const = 0;
  virtual QStringList parameterNames() const = 0;

 protected:
  QVariant valueOf(const QString& lowerName) const;
  QHash<QString, QVariant> FValues;
};

// A statement text whose parameters are written "?" and bound by position (texts built with
// many placeholders, such as multi-row inserts): `Count` placeholders.
struct TSqlPositional {
  int Count = 0;
};

class TSqlQuery : public TSqlParameterSet {
 public:
  TSqlQuery(TSqlConnection& conn, const QString& sql);
  TSqlQuery(TSqlConnection& conn, const QString& sql, TSqlPositional positional);
  // Hands a statement prepared on the current session back to the connection for reuse.
  ~TSqlQuery() override;
  TSqlQuery(const TSqlQuery&) = delete;
  TSqlQuery& operator=(const TSqlQuery&) = delete;

  const QString& sql() const { return FSql; }
  bool hasParameter(const QString& name) const override;
  QStringList parameterNames() const override { return FParsed.Names; }
  // The value of the placeholder at `index` (from 0) of a positional statement.
  void setPositional(int index, const QVariant& value);
  // How the statement is treated when the connection is lost (by default from its text).
  TSqlStatementRole role() const { return FRole; }

  // Prepares the statement on the server without running it (checks names and syntax).
  void prepare();
  // Runs a statement that returns rows; positioned before the first row.
  void open();
  // Runs a statement that changes rows; returns the number of affected rows.
  int64_t execute();
  void close();
  bool isActive() const { return FActive; }

  bool next();
  // Number of rows of the last result (results are held in full on the client).
  int size() const;
  QVariant lastInsertId() const { return FLastInsertId; }

  QStringList fieldNames() const;
  bool hasField(const QString& field) const;
  // Position of a field (case-insensitive); raises when the result has no such field.
  int fieldIndex(const QString& field) const;
  // True when the column is binary (BLOB kinds), false for text and other kinds.
  bool isBlobField(const QString& field) const;

  QVariant value(const QString& field) const;
  bool isNull(const QString& field) const;
  QString asString(const QString& field) const;
  int32_t asInt(const QString& field) const;
  int64_t asInt64(const QString& field) const;
  double asDouble(const QString& field) const;
  bool asBool(const QString& field) const;
  Currency asCurrency(const QString& field) const;
  QDate asDate(const QString& field) const;
  QDateTime asDateTime(const QString& field) const;
  QByteArray asBlob(const QString& field) const;

 private:
  struct TResult;
  bool runOnce(TSqlFailure& failure);
  bool runPrepared(TSqlFailure& failure);
  bool runText(TSqlFailure& failure);
  void freeResult();
  const QVariant& valueAt(int index) const;
  [[noreturn]] void fieldError(const QString& field, const QString& what) const;

  TSqlConnection& FConn;
  QString FSql;
  TSqlParsedStatement FParsed;
  bool FPositionalMode = false;
  std::vector<QVariant> FPositionalValues;
  TSqlStatementRole FRole;
  std::unique_ptr<TSqlPrepared> FStmt;
  std::unique_ptr<TResult> FResult;
  bool FActive = false;
  int64_t FAffected = 0;
  QVariant FLastInsertId;
};

// Several statements run in order as one unit, in place of multi-statement commands: each
// statement is prepared alone, receives the parameters it names, and a failure names the
// statement and its position. The list runs inside a transaction (its own, or the caller's
// when one is open), so session state such as temporary tables or variables survives from
// one statement to the next; the last statement's rows, if any, stay readable in result().
class TSqlStatementList : public TSqlParameterSet {
 public:
  TSqlStatementList(TSqlConnection& conn, const QStringList& statements);

  bool hasParameter(const QString& name) const override;
  QStringList parameterNames() const override;
  const QStringList& statements() const { return FStatements; }

  // Runs every statement; returns the rows affected by all of them together.
  int64_t execute();
  // The last statement, open when it returned rows.
  TSqlQuery& result();

 private:
  TSqlConnection& FConn;
  QStringList FStatements;
  std::vector<std::unique_ptr<TSqlQuery>> FQueries;
};

}  // namespace vorelin
