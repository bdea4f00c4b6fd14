#include "platform/sql/SqlQuery.h"

#include <QSqlError>
#include <QSqlField>

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {
bool isIdentStart(QChar c) {
  return c.isLetter() || c == QLatin1Char('_');
}
bool isIdentChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_');
}

ESqlError usageError(const QString& text) {
  return ESqlError(text, TSqlErrorKind::Other, 0, {});
}
}  // namespace

TSqlParsedStatement ParseSqlParameters(const QString& sql) {
  TSqlParsedStatement out;
  out.Positional.reserve(sql.size());
  const qsizetype n = sql.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = sql[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
      // Quoted text or identifier: copied as is; backslash escapes and doubled quotes kept.
      out.Positional += c;
      ++i;
      while (i < n) {
        const QChar d = sql[i];
        out.Positional += d;
        ++i;
        if (d == QLatin1Char('\\') && c != QLatin1Char('`') && i < n) {
          out.Positional += sql[i];
          ++i;
        } else if (d == c) {
          if (i < n && sql[i] == c) {
            out.Positional += sql[i];
            ++i;
          } else {
            break;
          }
        }
      }
      continue;
    }
    if ((c == QLatin1Char('-') && i + 2 < n && sql[i + 1] == QLatin1Char('-') && sql[i + 2].isSpace()) ||
        c == QLatin1Char('#')) {
      while (i < n && sql[i] != QLatin1Char('\n')) out.Positional += sql[i++];
      continue;
    }
    if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
      const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
      const qsizetype stop = end < 0 ? n : end + 2;
      out.Positional += sql.mid(i, stop - i);
      i = stop;
      continue;
    }
    if (c == QLatin1Char(':') && i + 1 < n && isIdentStart(sql[i + 1]) &&
        (i == 0 || (sql[i - 1] != QLatin1Char(':') && !isIdentChar(sql[i - 1])))) {
      qsizetype j = i + 1;
      while (j < n && isIdentChar(sql[j])) ++j;
      const QString name = sql.mid(i + 1, j - i - 1).toLower();
      out.Occurrences << name;
      if (!out.Names.contains(name)) out.Names << name;
      out.Positional += QLatin1Char('?');
      i = j;
      continue;
    }
    out.Positional += c;
    ++i;
  }
  return out;
}

// ---- parameters ----

void TSqlParameterSet::setValue(const QString& name, const QVariant& value) {
  if (!hasParameter(name))
    throw usageError(QStringLiteral("La sentencia no tiene el parámetro \"%1\"").arg(name));
  FValues.insert(name.toLower(), value);
}

void TSqlParameterSet::setNull(const QString& name) {
  setValue(name, QVariant());
}

void TSqlParameterSet::setText(const QString& name, const QString& v) {
  // An empty text is stored as empty, never as NULL (Qt binds a null QString as NULL).
  setValue(name, QVariant(v.isNull() ? QString(QLatin1String("")) : v));
}

void TSqlParameterSet::setDate(const QString& name, const QDate& v) {
  setValue(name, v.isValid() ? QVariant(v) : QVariant());
}

void TSqlParameterSet::setDateTime(const QString& name, const QDateTime& v) {
  setValue(name, v.isValid() ? QVariant(v) : QVariant());
}

void TSqlParameterSet::setBlob(const QString& name, const QByteArray& v) {
  setValue(name, QVariant(v.isNull() ? QByteArray("", 0) : v));
}

QVariant TSqlParameterSet::valueOf(const QString& lowerName) const {
  return FValues.value(lowerName);
}

// ---- single statement ----

TSqlQuery::TSqlQuery(TSqlConnection& conn, const QString& sql)
    : FConn(conn), FSql(sql), FParsed(ParseSqlParameters(sql)) {}

TSqlQuery::~TSqlQuery() {
  if (!FQuery || FParsed.Occurrences.isEmpty() || FPreparedGeneration < 0 ||
      FPreparedGeneration != FConn.generation())
    return;
  FQuery->finish();
  try {
    FConn.keepPrepared(FParsed.Positional, std::move(FQuery));
  } catch (const std::bad_alloc&) {
    // Not kept: the next query of this text prepares it again.
  }
}

bool TSqlQuery::hasParameter(const QString& name) const {
  return FParsed.Names.contains(name.toLower());
}

bool TSqlQuery::runOnce(QSqlError& error, bool forRows) {
  if (!FQuery || FPreparedGeneration != FConn.generation()) {
    FQuery.reset();
    FPreparedGeneration = -1;
    if (!FParsed.Occurrences.isEmpty()) {
      FQuery = FConn.takePrepared(FParsed.Positional);
      if (FQuery) FPreparedGeneration = FConn.generation();
    }
    if (!FQuery) {
      FQuery = std::make_unique<QSqlQuery>(FConn.database());
      FQuery->setNumericalPrecisionPolicy(QSql::HighPrecision);
    }
  }
  FActive = false;
  FRecord = QSqlRecord();
  bool ok;
  if (FParsed.Occurrences.isEmpty()) {
    // Statements without parameters go through the text protocol, which also carries the
    // few statements the prepared protocol refuses (PREPARE, EXECUTE, DEALLOCATE).
    ok = FQuery->exec(FSql);
  } else {
    if (FPreparedGeneration != FConn.generation()) {
      if (!FQuery->prepare(FParsed.Positional)) {
        error = FQuery->lastError();
        return false;
      }
      FPreparedGeneration = FConn.generation();
    }
    for (qsizetype i = 0; i < FParsed.Occurrences.size(); ++i)
      FQuery->bindValue(static_cast<int>(i), valueOf(FParsed.Occurrences[i]));
    ok = FQuery->exec();
  }
  if (!ok) {
    error = FQuery->lastError();
    FPreparedGeneration = -1;
    return false;
  }
  FLastInsertId = FQuery->lastInsertId();
  FRecord = FQuery->record();
  FActive = forRows || FQuery->isSelect();
  return true;
}

void TSqlQuery::prepare() {
  FConn.run(FSql, [&](QSqlError& err) {
    FQuery = std::make_unique<QSqlQuery>(FConn.database());
    FQuery->setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!FQuery->prepare(FParsed.Positional)) {
      err = FQuery->lastError();
      return false;
    }
    FPreparedGeneration = FParsed.Occurrences.isEmpty() ? -1 : FConn.generation();
    return true;
  });
}

void TSqlQuery::open() {
  FConn.run(FSql, [&](QSqlError& err) { return runOnce(err, true); });
}

int64_t TSqlQuery::execute() {
  FConn.run(FSql, [&](QSqlError& err) { return runOnce(err, false); });
  return FQuery->numRowsAffected();
}

void TSqlQuery::close() {
  if (FQuery) FQuery->finish();
  FActive = false;
  FRecord = QSqlRecord();
}

bool TSqlQuery::next() {
  return FActive && FQuery && FQuery->next();
}

int TSqlQuery::size() const {
  return FActive && FQuery ? FQuery->size() : 0;
}

QStringList TSqlQuery::fieldNames() const {
  QStringList names;
  for (int i = 0; i < FRecord.count(); ++i) names << FRecord.fieldName(i);
  return names;
}

bool TSqlQuery::hasField(const QString& field) const {
  return FRecord.indexOf(field) >= 0;
}

void TSqlQuery::fieldError(const QString& field, const QString& what) const {
  throw ESqlError(QStringLiteral("Campo \"%1\": %2\nSentencia: %3").arg(field, what, FSql.trimmed()),
                  TSqlErrorKind::Other, 0, FSql);
}

int TSqlQuery::fieldIndex(const QString& field) const {
  const int i = FRecord.indexOf(field);
  if (i < 0) fieldError(field, QStringLiteral("no existe en el resultado"));
  return i;
}

bool TSqlQuery::isBlobField(const QString& field) const {
  return FRecord.field(fieldIndex(field)).metaType().id() == QMetaType::QByteArray;
}

QVariant TSqlQuery::value(const QString& field) const {
  const int i = fieldIndex(field);
  return FQuery->value(i);
}

bool TSqlQuery::isNull(const QString& field) const {
  const int i = fieldIndex(field);
  return FQuery->isNull(i);
}

QString TSqlQuery::asString(const QString& field) const {
  const QVariant v = value(field);
  if (v.isNull()) return QString(QLatin1String(""));
  if (v.metaType().id() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}

int64_t TSqlQuery::asInt64(const QString& field) const {
  const QVariant v = value(field);
  if (v.isNull()) return 0;
  bool ok = false;
  const qlonglong r = v.toLongLong(&ok);
  if (!ok) fieldError(field, QStringLiteral("\"%1\" no es un número entero").arg(v.toString()));
  return r;
}

int32_t TSqlQuery::asInt(const QString& field) const {
  const int64_t r = asInt64(field);
  if (r < INT32_MIN || r > INT32_MAX)
    fieldError(field, QStringLiteral("%1 excede el rango de 32 bits").arg(r));
  return static_cast<int32_t>(r);
}

double TSqlQuery::asDouble(const QString& field) const {
  const QVariant v = value(field);
  if (v.isNull()) return 0.0;
  bool ok = false;
  const double r = v.toString().toDouble(&ok);  // QString::toDouble ignores the locale
  if (!ok) fieldError(field, QStringLiteral("\"%1\" no es un número").arg(v.toString()));
  return r;
}

bool TSqlQuery::asBool(const QString& field) const {
  return asInt64(field) != 0;
}

Currency TSqlQuery::asCurrency(const QString& field) const {
  const QVariant v = value(field);
  if (v.isNull()) return Currency();
  Currency c;
  if (!Currency::tryParse(v.toString(), c))
    fieldError(field, QStringLiteral("\"%1\" no es un monto válido").arg(v.toString()));
  return c;
}

QDate TSqlQuery::asDate(const QString& field) const {
  const QVariant v = value(field);
  if (v.isNull()) return QDate();
  if (v.metaType().id() == QMetaType::QDateTime) return v.toDateTime().date();
  return v.toDate();
}

QDateTime TSqlQuery::asDateTime(const QString& field) const {
  const QVariant v = value(field);
  if (v.isNull()) return QDateTime();
  if (v.metaType().id() == QMetaType::QDate) return v.toDate().startOfDay();
  return v.toDateTime();
}

QByteArray TSqlQuery::asBlob(const QString& field) const {
  const QVariant v = value(field);
  if (v.isNull()) return QByteArray();
  if (v.metaType().id() == QMetaType::QString) return v.toString().toUtf8();
  return v.toByteArray();
}

// ---- statement lists ----

TSqlStatementList::TSqlStatementList(TSqlConnection& conn, const QStringList& statements)
    : FConn(conn), FStatements(statements) {
  for (const QString& s : statements) FQueries.push_back(std::make_unique<TSqlQuery>(conn, s));
}

bool TSqlStatementList::hasParameter(const QString& name) const {
  for (const auto& q : FQueries)
    if (q->hasParameter(name)) return true;
  return false;
}

QStringList TSqlStatementList::parameterNames() const {
  QStringList names;
  for (const auto& q : FQueries)
    for (const QString& n : q->parameterNames())
      if (!names.contains(n)) names << n;
  return names;
}

int64_t TSqlStatementList::execute() {
  TSqlTransaction tx(FConn);
  int64_t total = 0;
  const int count = static_cast<int>(FQueries.size());
  for (int i = 0; i < count; ++i) {
    TSqlQuery& q = *FQueries[static_cast<size_t>(i)];
    q.clearParameters();
    for (const QString& n : q.parameterNames()) q.setValue(n, valueOf(n));
    try {
      const int64_t n = q.execute();
      if (n > 0) total += n;
    } catch (const ESqlError& e) {
      throw ESqlError(QStringLiteral("%1\n(sentencia %2 de %3)").arg(e.message()).arg(i + 1).arg(count),
                      e.kind(), e.nativeCode(), e.statement());
    }
  }
  tx.commit();
  return total;
}

TSqlQuery& TSqlStatementList::result() {
  if (FQueries.empty()) throw usageError(QStringLiteral("Lista de sentencias vacía"));
  return *FQueries.back();
}

}  // namespace vorelin
