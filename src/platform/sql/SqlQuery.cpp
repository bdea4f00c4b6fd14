/*
 * Runs SQL through the MariaDB client library for TSqlQuery and TSqlStatementList.
 * ParseSqlParameters turns ":name" markers into "?" placeholders, TSqlParameterSet stores values
 * by lower-case name, and each execution binds those values in placeholder order. A query runs
 * through TSqlConnection::run, which calls runOnce. Statements with placeholders use the prepared
 * protocol (runPrepared), with statements cached per session generation and handed back by the
 * destructor; the rest use the text protocol (runText). Either way the whole result is stored on
 * the client in TResult, whose fetch converts each row into QVariants that the typed accessors
 * read by field name.
 */
#include "platform/sql/SqlQuery.h"

#include "platform/sql/SqlNative.h"

#include <QTime>

#include <spdlog/spdlog.h>

#include <cstring>

namespace vorelin {

namespace {
// Letters include non-ASCII letters, as QChar::isLetter decides; a digit cannot start a name, so
// ":1" is not a parameter.
bool isIdentStart(QChar c) {
  return c.isLetter() || c == QLatin1Char('_');
}
bool isIdentChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Errors in how the caller uses the API, not errors from the server: kind Other, native code 0 and
// no statement text.
ESqlError usageError(const QString& text) {
  return ESqlError(text, TSqlErrorKind::Other, 0, {});
}
}  // namespace

// Example: "SELECT * FROM t WHERE a = :Id AND b = ':x' OR c = :id" gives Positional "... a = ? AND
// b = ':x' OR c = ?", Occurrences [id, id] and Names [id]; the quoted ":x" is copied untouched.
TSqlParsedStatement ParseSqlParameters(const QString& sql) {
  TSqlParsedStatement out;
  // The positional text is never longer than the input, because each ":name" of at least two
  // characters shrinks to one "?".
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
        // A backslash escapes the next character only inside single and double quotes; inside
        // backticks it is an ordinary character. The escaped character is copied without being
        // tested, so an escaped quote does not close the text.
        if (d == QLatin1Char('\\') && c != QLatin1Char('`') && i < n) {
          out.Positional += sql[i];
          ++i;
        } else if (d == c) {
          // A doubled quote, as in 'it''s', stands for one quote inside the text and does not
          // close it; an unterminated quote runs to the end of the text.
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
    // "--" starts a comment only when followed by whitespace, so "a--b" stays an expression; "#"
    // always starts one. The comment runs up to, not including, the newline, which the main loop
    // then copies.
    if ((c == QLatin1Char('-') && i + 2 < n && sql[i + 1] == QLatin1Char('-') && sql[i + 2].isSpace()) ||
        c == QLatin1Char('#')) {
      while (i < n && sql[i] != QLatin1Char('\n')) out.Positional += sql[i++];
      continue;
    }
    if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
      // An unclosed block comment takes the rest of the text, so no parameter after it is found.
      const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
      const qsizetype stop = end < 0 ? n : end + 2;
      out.Positional += sql.mid(i, stop - i);
      i = stop;
      continue;
    }
    // A colon that follows another colon or an identifier character is left as is, so "x::int" and
    // "a:b" hold no parameters.
    if (c == QLatin1Char(':') && i + 1 < n && isIdentStart(sql[i + 1]) &&
        (i == 0 || (sql[i - 1] != QLatin1Char(':') && !isIdentChar(sql[i - 1])))) {
      qsizetype j = i + 1;
      while (j < n && isIdentChar(sql[j])) ++j;
      // Names are folded to lower case, so ":Id" and ":ID" are one parameter; each occurrence
      // still gets its own "?" and receives the same value.
      const QString name = sql.mid(i + 1, j - i - 1).toLower();
      out.Occurrences << name;
      if (!out.Distinct.contains(name)) {
        out.Distinct.insert(name);
        out.Names << name;
      }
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
  // hasParameter is virtual: a single query checks its own names, and a statement list checks the
  // names of every statement. Keys are stored in lower case, so any spelling sets the same value.
  if (!hasParameter(name))
    throw usageError(QStringLiteral("La sentencia no tiene el parámetro \"%1\"").arg(name));
  FValues.insert(name.toLower(), value);
}

void TSqlParameterSet::setNull(const QString& name) {
  // An invalid QVariant binds as SQL NULL in TParametros::set, the same as never setting the
  // parameter.
  setValue(name, QVariant());
}

void TSqlParameterSet::setText(const QString& name, const QString& v) {
  // An empty text is stored as empty, never as NULL (Qt binds a null QString as NULL).
  setValue(name, QVariant(v.isNull() ? QString(QLatin1String("")) : v));
}

void TSqlParameterSet::setDate(const QString& name, const QDate& v) {
  // An invalid date is stored as NULL instead of being bound as a zero date.
  setValue(name, v.isValid() ? QVariant(v) : QVariant());
}

void TSqlParameterSet::setDateTime(const QString& name, const QDateTime& v) {
  setValue(name, v.isValid() ? QVariant(v) : QVariant());
}

void TSqlParameterSet::setBlob(const QString& name, const QByteArray& v) {
  // A null byte array would bind as NULL, so it is replaced by an empty, non-null one; only
  // setNull gives NULL.
  setValue(name, QVariant(v.isNull() ? QByteArray("", 0) : v));
}

QVariant TSqlParameterSet::valueOf(const QString& lowerName) const {
  // Returns an invalid QVariant, which binds as NULL, for a name never set; the argument must
  // already be in lower case to match the stored keys.
  return FValues.value(lowerName);
}

// ---- single statement ----

namespace {

// Qt's notion of a null value: no value, or a null text, byte array, date or time.
bool isNullValue(const QVariant& v) {
  // Beyond QVariant::isNull, the switch also treats a null text, byte array, date, time or
  // date-time as NULL. This is why setText and setBlob replace null values with empty ones when
  // the value must not bind as NULL.
  if (!v.isValid() || v.isNull()) return true;
  switch (v.typeId()) {
    case QMetaType::QString:
      return v.toString().isNull();
    case QMetaType::QByteArray:
      return v.toByteArray().isNull();
    case QMetaType::QDate:
      return v.toDate().isNull();
    case QMetaType::QTime:
      return v.toTime().isNull();
    case QMetaType::QDateTime:
      return v.toDateTime().isNull();
    default:
      return false;
  }
}

// Parts not given stay zero: a date alone leaves the time at 00:00:00, and a time alone leaves the
// date all zero. Milliseconds become microseconds, e.g. 12:30:05.250 gives second_part 250000.
MYSQL_TIME mysqlTime(const QDate& d, const QTime& t, enum_mysql_timestamp_type kind) {
  MYSQL_TIME m;
  std::memset(&m, 0, sizeof m);
  if (d.isValid()) {
    m.year = static_cast<unsigned>(d.year());
    m.month = static_cast<unsigned>(d.month());
    m.day = static_cast<unsigned>(d.day());
  }
  if (t.isValid()) {
    m.hour = static_cast<unsigned>(t.hour());
    m.minute = static_cast<unsigned>(t.minute());
    m.second = static_cast<unsigned>(t.second());
    m.second_part = static_cast<unsigned long>(t.msec()) * 1000;
  }
  m.time_type = kind;
  return m;
}

// The bound values of one execution; every buffer lives until the statement has run.
struct TParametros {
  // Binds[i] describes placeholder i, and its buffer points into one of the typed vectors below.
  std::vector<MYSQL_BIND> Binds;
  std::vector<QByteArray> Bytes;
  std::vector<long long> Ints;
  std::vector<double> Doubles;
  std::vector<MYSQL_TIME> Times;

  // Each vector is reserved for n values, and set pushes at most one value per placeholder, so no
  // vector reallocates and every pointer taken from back() stays valid until execution. Binds are
  // zeroed so fields not set, such as is_unsigned, start at 0.
  explicit TParametros(size_t n) : Binds(n) {
    std::memset(Binds.data(), 0, n * sizeof(MYSQL_BIND));
    Bytes.reserve(n);
    Ints.reserve(n);
    Doubles.reserve(n);
    Times.reserve(n);
  }

  void set(size_t i, const QVariant& v) {
    MYSQL_BIND& b = Binds[i];
    // NULL needs no buffer: the buffer type alone tells the server.
    if (isNullValue(v)) {
      b.buffer_type = MYSQL_TYPE_NULL;
      return;
    }
    switch (v.typeId()) {
      case QMetaType::Bool:
      case QMetaType::Int:
      case QMetaType::Short:
      case QMetaType::Char:
      case QMetaType::SChar:
      case QMetaType::Long:
      case QMetaType::LongLong:
        // Every signed integer kind, and bool, travels as a 64-bit signed value.
        Ints.push_back(v.toLongLong());
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &Ints.back();
        break;
      case QMetaType::UInt:
      case QMetaType::UShort:
      case QMetaType::UChar:
      case QMetaType::ULong:
      case QMetaType::ULongLong:
        // The cast keeps the bit pattern, and is_unsigned makes the library read it as unsigned,
        // so 2^64-1 is not sent as -1.
        Ints.push_back(static_cast<long long>(v.toULongLong()));
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &Ints.back();
        b.is_unsigned = 1;
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        Doubles.push_back(v.toDouble());
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &Doubles.back();
        break;
      case QMetaType::QDate:
        Times.push_back(mysqlTime(v.toDate(), QTime(), MYSQL_TIMESTAMP_DATE));
        b.buffer_type = MYSQL_TYPE_DATE;
        b.buffer = &Times.back();
        break;
      case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        Times.push_back(mysqlTime(dt.date(), dt.time(), MYSQL_TIMESTAMP_DATETIME));
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &Times.back();
        break;
      }
      case QMetaType::QTime:
        Times.push_back(mysqlTime(QDate(), v.toTime(), MYSQL_TIMESTAMP_TIME));
        b.buffer_type = MYSQL_TYPE_TIME;
        b.buffer = &Times.back();
        break;
      case QMetaType::QByteArray:
        // Bytes owns the copy the bind points at; buffer_length is the exact size, so embedded
        // zero bytes are sent.
        Bytes.push_back(v.toByteArray());
        b.buffer_type = MYSQL_TYPE_BLOB;
        b.buffer = const_cast<char*>(Bytes.back().constData());
        b.buffer_length = static_cast<unsigned long>(Bytes.back().size());
        break;
      default:
        // Every other type, including the Currency text stored by setCurrency, is sent as UTF-8
        // text for the server to convert.
        Bytes.push_back(v.toString().toUtf8());
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = const_cast<char*>(Bytes.back().constData());
        b.buffer_length = static_cast<unsigned long>(Bytes.back().size());
        break;
    }
  }
};

QDate dateOf(const MYSQL_TIME& t) {
  // An all-zero date, as in a time-only value, yields a null QDate.
  if (t.year == 0 && t.month == 0 && t.day == 0) return {};
  return QDate(static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day));
}
QTime timeOf(const MYSQL_TIME& t) {
  // Microseconds are cut to milliseconds, e.g. 250999 becomes 250.
  return QTime(static_cast<int>(t.hour), static_cast<int>(t.minute), static_cast<int>(t.second),
               static_cast<int>(t.second_part / 1000));
}

}  // namespace

// The rows of the last execution, held in full on the client, and the current row.
struct TSqlQuery::TResult {
  // Binary protocol: the statement's stored result and the buffers of its columns.
  MYSQL_STMT* Stmt = nullptr;
  // Binds, Buffers, Lengths, Nulls and Errors are parallel arrays with one entry per column, and
  // the library writes into them on every fetch.
  std::vector<MYSQL_BIND> Binds;
  std::vector<QByteArray> Buffers;
  std::vector<unsigned long> Lengths;
  std::vector<my_bool> Nulls;
  std::vector<my_bool> Errors;
  // Text protocol: the stored result and its own columns.
  MYSQL_RES* Text = nullptr;
  TSqlColumns TextColumns;

  // Points either at the prepared statement's cached columns or at TextColumns; it is null when
  // the last statement returned no rows.
  const TSqlColumns* Columns = nullptr;
  std::vector<QVariant> Row;
  // False before the first fetch and after the last one, so field reads then return the empty
  // QVariant of valueAt.
  bool HasRow = false;
  int Rows = 0;

  ~TResult() { free(); }
  // Releases the stored result of whichever protocol was used. The column buffers stay allocated
  // for the next execution, which only grows them.
  void free() {
    if (Stmt) mysql_stmt_free_result(Stmt);
    Stmt = nullptr;
    if (Text) mysql_free_result(Text);
    Text = nullptr;
    HasRow = false;
  }

  // Requires Columns to be set and fields to describe the same result with max_length filled in.
  // That needs STMT_ATTR_UPDATE_MAX_LENGTH on the statement and mysql_stmt_store_result to have
  // run first.
  void bindColumns(MYSQL_STMT* s, const MYSQL_FIELD* fields) {
    const size_t n = Columns->List.size();
    Binds.assign(n, MYSQL_BIND{});
    std::memset(Binds.data(), 0, n * sizeof(MYSQL_BIND));
    Buffers.resize(n);
    Lengths.assign(n, 0);
    Nulls.assign(n, 0);
    Errors.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      const TSqlColumn& c = Columns->List[i];
      MYSQL_BIND& b = Binds[i];
      qsizetype size;
      switch (c.ValueType) {
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
          // A BIT column mapped to an integer type is not bound as LONGLONG; it falls through to
          // the raw text or binary buffer.
          if (c.Type != MYSQL_TYPE_BIT) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.is_unsigned = c.ValueType == QMetaType::ULongLong;
            size = sizeof(long long);
            break;
          }
          [[fallthrough]];
        default:
          // Example of the size below: a longest value of 10 bytes still gets 65 bytes, and one of
          // 300 bytes gets 301.
          b.buffer_type = c.ValueType == QMetaType::QByteArray ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
          // Every text, decimal and binary value of the stored result fits: the library
          // measured the longest one.
          size = std::max<qsizetype>(static_cast<qsizetype>(fields[i].max_length), 64) + 1;
          break;
        case QMetaType::Double:
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          size = sizeof(double);
          break;
        case QMetaType::QDate:
        case QMetaType::QDateTime:
        case QMetaType::QTime:
          // Date and time columns keep the server's type, so the library fills a MYSQL_TIME;
          // binaryValue then picks QDate, QTime or QDateTime by ValueType.
          b.buffer_type = c.Type;
          size = sizeof(MYSQL_TIME);
          break;
      }
      // Buffers only grow across executions, but buffer_length is still set to the computed size,
      // not the possibly larger allocation.
      if (Buffers[i].size() < size) Buffers[i].resize(size);
      b.buffer = Buffers[i].data();
      b.buffer_length = static_cast<unsigned long>(size);
      b.length = &Lengths[i];
      b.is_null = &Nulls[i];
      b.error = &Errors[i];
    }
    // Tells the library where mysql_stmt_fetch writes each column; fetch binds again after growing
    // a buffer.
    mysql_stmt_bind_result(s, Binds.data());
  }

  QVariant binaryValue(size_t i) const {
    // The library sets Nulls for SQL NULL, which becomes an invalid QVariant.
    if (Nulls[i]) return QVariant();
    const TSqlColumn& c = Columns->List[i];
    const char* data = Buffers[i].constData();
    // The switch follows the bound buffer type, not the server type, so a BIT column bound as a
    // blob goes to SqlTextValue.
    switch (Binds[i].buffer_type) {
      case MYSQL_TYPE_LONGLONG: {
        long long v;
        std::memcpy(&v, data, sizeof v);
        // For ULongLong columns the same 64 bits are reinterpreted as unsigned.
        if (c.ValueType == QMetaType::ULongLong) return QVariant(static_cast<qulonglong>(v));
        return QVariant(static_cast<qlonglong>(v));
      }
      case MYSQL_TYPE_DOUBLE: {
        double v;
        std::memcpy(&v, data, sizeof v);
        return QVariant(v);
      }
      case MYSQL_TYPE_DATE:
      case MYSQL_TYPE_NEWDATE:
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP:
      case MYSQL_TYPE_TIME: {
        MYSQL_TIME t;
        std::memcpy(&t, data, sizeof t);
        if (c.ValueType == QMetaType::QDate) return QVariant(dateOf(t));
        if (c.ValueType == QMetaType::QTime) return QVariant(timeOf(t));
        return QVariant(QDateTime(dateOf(t), timeOf(t)));
      }
      default:
        // Text, decimal and binary columns land here. Lengths[i] is the real length of the value,
        // which may be shorter than the buffer.
        return SqlTextValue(c, data, Lengths[i]);
    }
  }

  // Reads the next row into Row; false at the end.
  bool fetch() {
    HasRow = false;
    if (Stmt) {
      // mysql_stmt_fetch returns 0, 1 on error, MYSQL_NO_DATA at the end, or MYSQL_DATA_TRUNCATED
      // when some value did not fit its buffer.
      const int r = mysql_stmt_fetch(Stmt);
      if (r == MYSQL_NO_DATA) return false;
      if (r == 1)
        throw ESqlError(QStringLiteral("Error de base de datos leyendo una fila: %1")
                            .arg(QString::fromUtf8(mysql_stmt_error(Stmt))),
                        TSqlErrorKind::Other, static_cast<int>(mysql_stmt_errno(Stmt)), {});
      const size_t n = Binds.size();
      if (r == MYSQL_DATA_TRUNCATED) {
        for (size_t i = 0; i < n; ++i) {
          // Errors[i] marks the truncated columns; NULL values have no data to read.
          if (!Errors[i] || Nulls[i]) continue;
          // A value longer than its buffer (the measured length was not enough): read it whole.
          Buffers[i].resize(static_cast<qsizetype>(Lengths[i]) + 1);
          Binds[i].buffer = Buffers[i].data();
          Binds[i].buffer_length = static_cast<unsigned long>(Buffers[i].size());
          if (mysql_stmt_fetch_column(Stmt, &Binds[i], static_cast<unsigned>(i), 0) != 0)
            throw ESqlError(QStringLiteral("Error de base de datos leyendo una columna: %1")
                                .arg(QString::fromUtf8(mysql_stmt_error(Stmt))),
                            TSqlErrorKind::Other, static_cast<int>(mysql_stmt_errno(Stmt)), {});
        }
        // The buffers moved, so the binding is renewed before the next mysql_stmt_fetch writes
        // into them.
        mysql_stmt_bind_result(Stmt, Binds.data());
      }
      Row.resize(n);
      // Every value is converted now, so later reads of the row never touch the library's buffers.
      for (size_t i = 0; i < n; ++i) Row[i] = binaryValue(i);
      HasRow = true;
      return true;
    }
    if (Text) {
      // Every value arrives as text with its length and is converted by SqlTextValue according to
      // the column.
      MYSQL_ROW row = mysql_fetch_row(Text);
      if (!row) return false;
      const unsigned long* lengths = mysql_fetch_lengths(Text);
      const size_t n = TextColumns.List.size();
      Row.resize(n);
      for (size_t i = 0; i < n; ++i) Row[i] = SqlTextValue(TextColumns.List[i], row[i], lengths[i]);
      HasRow = true;
      return true;
    }
    // With no stored result, as after a statement that returned no rows, there is nothing to read.
    return false;
  }
};

// The text is parsed once here, and the role is derived from the text by SqlStatementRole.
TSqlQuery::TSqlQuery(TSqlConnection& conn, const QString& sql)
    : FConn(conn), FSql(sql), FParsed(ParseSqlParameters(sql)), FRole(SqlStatementRole(sql)) {}

// FParsed keeps no names, so hasParameter is false for every name and setValue raises; values are
// set only with setPositional. A negative Count gives zero placeholders, which sends the text
// through the text protocol.
TSqlQuery::TSqlQuery(TSqlConnection& conn, const QString& sql, TSqlPositional positional)
    : FConn(conn),
      FSql(sql),
      FPositionalMode(true),
      FPositionalValues(static_cast<size_t>(std::max(0, positional.Count))),
      FRole(SqlStatementRole(sql)) {
  FParsed.Positional = sql;
}

TSqlQuery::~TSqlQuery() {
  // The result is freed first, so a statement handed back to the connection carries no stored
  // result.
  FResult.reset();
  // A statement whose Generation differs from the connection's was prepared on an earlier session,
  // so it is not kept and is dropped along with the query.
  if (FStmt && FStmt->Generation == FConn.generation()) {
    try {
      // Kept under its positional text, the same key that takePrepared looks up in runPrepared.
      FConn.keepPrepared(FParsed.Positional, std::move(FStmt));
    } catch (const std::bad_alloc&) {
      // Not kept: the next query of this text prepares it again.
    }
  }
}

bool TSqlQuery::hasParameter(const QString& name) const {
  return FParsed.Distinct.contains(name.toLower());
}

// Raises for a named query and for an index out of range; the message counts placeholders from 1.
void TSqlQuery::setPositional(int index, const QVariant& value) {
  if (!FPositionalMode || index < 0 || static_cast<size_t>(index) >= FPositionalValues.size())
    throw usageError(QStringLiteral("La sentencia no tiene el parámetro %1").arg(index + 1));
  FPositionalValues[static_cast<size_t>(index)] = value;
}

void TSqlQuery::freeResult() {
  if (FResult) FResult->free();
  FActive = false;
}

bool TSqlQuery::runOnce(TSqlFailure& failure) {
  // The previous result is released first, so its library handles are closed before TResult is
  // reused.
  freeResult();
  if (!FConn.native()) {
    failure = {2006, QStringLiteral("Sin conexión con el servidor"), false};
    return false;
  }
  // Example: "SELECT 1" has no occurrences and runs as text, while "SELECT :a" has one and is
  // prepared.
  const bool prepared = FPositionalMode ? !FPositionalValues.empty() : !FParsed.Occurrences.isEmpty();
  // Statements without parameters go through the text protocol, which also carries the few
  // statements the prepared protocol refuses (PREPARE, EXECUTE, DEALLOCATE).
  return prepared ? runPrepared(failure) : runText(failure);
}

bool TSqlQuery::runPrepared(TSqlFailure& failure) {
  MYSQL* mysql = FConn.native();
  // A statement from an earlier session is dropped first; then the connection's cache is tried,
  // keyed by the positional text.
  if (FStmt && FStmt->Generation != FConn.generation()) FStmt.reset();
  if (!FStmt) FStmt = FConn.takePrepared(FParsed.Positional);
  if (!FStmt) {
    MYSQL_STMT* s = mysql_stmt_init(mysql);
    if (!s) {
      failure = SqlFailureOf(mysql, false);
      return false;
    }
    auto p = std::make_unique<TSqlPrepared>(s);
    const my_bool on = 1;
    // With this attribute, mysql_stmt_store_result records the longest value of each column in
    // max_length, which bindColumns uses to size its buffers.
    mysql_stmt_attr_set(s, STMT_ATTR_UPDATE_MAX_LENGTH, &on);
    const QByteArray text = FParsed.Positional.toUtf8();
    if (mysql_stmt_prepare(s, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
      // Preparing runs nothing: whatever happened, the statement itself was not applied.
      failure = SqlFailureOf(s, false);
      return false;
    }
    // Stamped with the session it was prepared on; the next run and the destructor compare it with
    // the connection's generation.
    p->Generation = FConn.generation();
    FStmt = std::move(p);
  }
  MYSQL_STMT* s = FStmt->Stmt;
  const size_t n =
      FPositionalMode ? FPositionalValues.size() : static_cast<size_t>(FParsed.Occurrences.size());
  // A count mismatch is the caller's error, so it raises directly instead of reporting a failure
  // to run.
  if (mysql_stmt_param_count(s) != n)
    throw usageError(QStringLiteral("La sentencia espera %1 parámetros y recibió %2\nSentencia: %3")
                         .arg(mysql_stmt_param_count(s))
                         .arg(n)
                         .arg(FSql.trimmed()));
  TParametros params(n);
  // In named mode each "?" receives the value of its own name, so a name used twice is bound
  // twice.
  for (size_t i = 0; i < n; ++i)
    params.set(
        i, FPositionalMode ? FPositionalValues[i] : valueOf(FParsed.Occurrences[static_cast<qsizetype>(i)]));
  // Binding sends nothing to the server, so its failure is reported as not sent.
  if (n > 0 && mysql_stmt_bind_param(s, params.Binds.data()) != 0) {
    failure = SqlFailureOf(s, false);
    return false;
  }
  // From here on a failure may have reached the server, so sent is true.
  if (mysql_stmt_execute(s) != 0) {
    failure = SqlFailureOf(s, true);
    return false;
  }
  const unsigned fieldCount = mysql_stmt_field_count(s);
  if (!FResult) FResult = std::make_unique<TResult>();
  TResult& r = *FResult;
  if (fieldCount > 0) {
    // The whole result is read to the client now, which makes the row count for size() known and
    // fills max_length.
    if (mysql_stmt_store_result(s) != 0) {
      failure = SqlFailureOf(s, true);
      return false;
    }
    r.Stmt = s;
    MYSQL_RES* meta = mysql_stmt_result_metadata(s);
    const MYSQL_FIELD* fields = meta ? mysql_fetch_fields(meta) : nullptr;
    // Without metadata the columns cannot be bound; the stored result already hangs on r.Stmt, so
    // the next freeResult releases it.
    if (!fields) {
      if (meta) mysql_free_result(meta);
      failure = SqlFailureOf(s, true);
      return false;
    }
    // The columns are resolved once per prepared statement (again only if the server's
    // description of them changed).
    if (!FStmt->ColumnsKnown || !FStmt->Columns.sameAs(fields, fieldCount)) {
      FStmt->Columns.assign(fields, fieldCount);
      FStmt->ColumnsKnown = true;
    }
    // TResult only points at the columns, which stay owned by FStmt.
    r.Columns = &FStmt->Columns;
    r.bindColumns(s, fields);
    // The metadata is freed only after bindColumns, because bindColumns reads max_length from its
    // fields.
    mysql_free_result(meta);
    r.Rows = static_cast<int>(mysql_stmt_num_rows(s));
    FActive = true;
  } else {
    r.Columns = nullptr;
    r.Rows = 0;
  }
  FAffected = static_cast<int64_t>(mysql_stmt_affected_rows(s));
  const auto id = mysql_stmt_insert_id(s);
  // An insert id of 0 means none and becomes an invalid QVariant.
  FLastInsertId = id ? QVariant(static_cast<qulonglong>(id)) : QVariant();
  return true;
}

bool TSqlQuery::runText(TSqlFailure& failure) {
  MYSQL* mysql = FConn.native();
  // The original text is sent unchanged, since a statement without parameters has nothing to
  // replace.
  const QByteArray text = FSql.toUtf8();
  if (mysql_real_query(mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
    failure = SqlFailureOf(mysql, true);
    return false;
  }
  if (!FResult) FResult = std::make_unique<TResult>();
  TResult& r = *FResult;
  MYSQL_RES* res = mysql_store_result(mysql);
  // A null result is normal for a statement without rows (field count 0); when fields were
  // expected it means the rows could not be read.
  if (!res && mysql_field_count(mysql) > 0) {
    failure = SqlFailureOf(mysql, true);
    return false;
  }
  // Read before the loop below, because moving to the next result replaces the affected-row count
  // and insert id of the first.
  FAffected = static_cast<int64_t>(mysql_affected_rows(mysql));
  const auto id = mysql_insert_id(mysql);
  FLastInsertId = id ? QVariant(static_cast<qulonglong>(id)) : QVariant();
  // Further results of a multi-result statement are read and dropped.
  while (mysql_more_results(mysql)) {
    if (mysql_next_result(mysql) != 0) {
      // The first result is released here because it is not yet attached to TResult.
      if (res) mysql_free_result(res);
      failure = SqlFailureOf(mysql, true);
      return false;
    }
    if (MYSQL_RES* extra = mysql_store_result(mysql)) mysql_free_result(extra);
  }
  if (res) {
    r.Text = res;
    // The text protocol resolves its columns again on every execution; only prepared statements
    // cache them.
    r.TextColumns.assign(mysql_fetch_fields(res), mysql_num_fields(res));
    r.Columns = &r.TextColumns;
    r.Rows = static_cast<int>(mysql_num_rows(res));
    FActive = true;
  } else {
    r.Columns = nullptr;
    r.Rows = 0;
  }
  return true;
}

void TSqlQuery::prepare() {
  // Runs through the connection like an execution, but with role Repeatable whatever the text. Any
  // cached statement and result are dropped first, so the current text is prepared again.
  FConn.run(FSql, TSqlStatementRole::Repeatable, [&](TSqlFailure& f) {
    freeResult();
    FStmt.reset();
    MYSQL* mysql = FConn.native();
    if (!mysql) {
      f = {2006, QStringLiteral("Sin conexión con el servidor"), false};
      return false;
    }
    MYSQL_STMT* s = mysql_stmt_init(mysql);
    if (!s) {
      f = SqlFailureOf(mysql, false);
      return false;
    }
    auto p = std::make_unique<TSqlPrepared>(s);
    const my_bool on = 1;
    mysql_stmt_attr_set(s, STMT_ATTR_UPDATE_MAX_LENGTH, &on);
    const QByteArray text = FParsed.Positional.toUtf8();
    if (mysql_stmt_prepare(s, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
      f = SqlFailureOf(s, false);
      return false;
    }
    p->Generation = FConn.generation();
    // The next open or execute of a statement with parameters on the same session reuses this
    // statement instead of preparing it again.
    FStmt = std::move(p);
    return true;
  });
}

void TSqlQuery::open() {
  // A statement whose role is Commit is handed to run as Write; every other role passes unchanged.
  FConn.run(FSql, FRole == TSqlStatementRole::Commit ? TSqlStatementRole::Write : FRole,
            [&](TSqlFailure& f) { return runOnce(f); });
}

int64_t TSqlQuery::execute() {
  FConn.run(FSql, FRole == TSqlStatementRole::Commit ? TSqlStatementRole::Write : FRole,
            [&](TSqlFailure& f) { return runOnce(f); });
  // FAffected was set by runPrepared or runText during this run.
  return FAffected;
}

void TSqlQuery::close() {
  // FStmt stays for reuse; only the result is released.
  freeResult();
}

bool TSqlQuery::next() {
  // False without an open result, including after running a statement that returned no rows.
  return FActive && FResult && FResult->fetch();
}

int TSqlQuery::size() const {
  // Known in full because results are stored on the client; 0 when nothing is open.
  return FActive && FResult ? FResult->Rows : 0;
}

QStringList TSqlQuery::fieldNames() const {
  QStringList names;
  if (FActive && FResult && FResult->Columns)
    for (const auto& c : FResult->Columns->List) names << c.Name;
  return names;
}

bool TSqlQuery::hasField(const QString& field) const {
  // Unlike fieldIndex, this never raises.
  return FActive && FResult && FResult->Columns && FResult->Columns->find(field) >= 0;
}

void TSqlQuery::fieldError(const QString& field, const QString& what) const {
  // Always throws. The message includes the trimmed statement text, and the full text is passed as
  // the error's statement.
  throw ESqlError(QStringLiteral("Campo \"%1\": %2\nSentencia: %3").arg(field, what, FSql.trimmed()),
                  TSqlErrorKind::Other, 0, FSql);
}

int TSqlQuery::fieldIndex(const QString& field) const {
  const int i = FActive && FResult && FResult->Columns ? FResult->Columns->find(field) : -1;
  // Also raises when no result is open, so the accessors below never dereference a missing
  // FResult.
  if (i < 0) fieldError(field, QStringLiteral("no existe en el resultado"));
  return i;
}

bool TSqlQuery::isBlobField(const QString& field) const {
  // fieldIndex raises first when no result is open, so FResult and Columns are set whenever they
  // are dereferenced here.
  return FResult->Columns->List[static_cast<size_t>(fieldIndex(field))].ValueType == QMetaType::QByteArray;
}

const QVariant& TSqlQuery::valueAt(int index) const {
  static const QVariant none;
  // Before the first next(), and after next() has returned false, every field reads as this shared
  // empty QVariant, so each typed accessor returns its empty default.
  if (!FResult->HasRow) return none;
  return FResult->Row[static_cast<size_t>(index)];
}

QVariant TSqlQuery::value(const QString& field) const {
  return valueAt(fieldIndex(field));
}

bool TSqlQuery::isNull(const QString& field) const {
  return valueAt(fieldIndex(field)).isNull();
}

QString TSqlQuery::asString(const QString& field) const {
  const QVariant& v = valueAt(fieldIndex(field));
  // NULL gives an empty, non-null string; binary values are decoded as UTF-8.
  if (v.isNull()) return QString(QLatin1String(""));
  if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}

int64_t TSqlQuery::asInt64(const QString& field) const {
  const QVariant& v = valueAt(fieldIndex(field));
  if (v.isNull()) return 0;
  bool ok = false;
  // A text that is not an integer, such as "12.5" or "abc", leaves ok false and raises.
  const qlonglong r = v.toLongLong(&ok);
  if (!ok) fieldError(field, QStringLiteral("\"%1\" no es un número entero").arg(v.toString()));
  return r;
}

int32_t TSqlQuery::asInt(const QString& field) const {
  const int64_t r = asInt64(field);
  // Example: 3000000000 from a BIGINT column raises instead of wrapping.
  if (r < INT32_MIN || r > INT32_MAX)
    fieldError(field, QStringLiteral("%1 excede el rango de 32 bits").arg(r));
  return static_cast<int32_t>(r);
}

double TSqlQuery::asDouble(const QString& field) const {
  const QVariant& v = valueAt(fieldIndex(field));
  if (v.isNull()) return 0.0;
  // A double is returned as is; other values go through their text, e.g. "12.50" gives 12.5.
  if (v.typeId() == QMetaType::Double) return v.toDouble();
  bool ok = false;
  const double r = v.toString().toDouble(&ok);  // QString::toDouble ignores the locale
  if (!ok) fieldError(field, QStringLiteral("\"%1\" no es un número").arg(v.toString()));
  return r;
}

bool TSqlQuery::asBool(const QString& field) const {
  // NULL reads as false because asInt64 returns 0 for it; a non-integer text raises.
  return asInt64(field) != 0;
}

Currency TSqlQuery::asCurrency(const QString& field) const {
  const QVariant& v = valueAt(fieldIndex(field));
  if (v.isNull()) return Currency();
  Currency c;
  // Parsed from the text, so a DECIMAL value stays exact without passing through a double; NULL
  // gives the default Currency.
  if (!Currency::tryParse(v.toString(), c))
    fieldError(field, QStringLiteral("\"%1\" no es un monto válido").arg(v.toString()));
  return c;
}

QDate TSqlQuery::asDate(const QString& field) const {
  const QVariant& v = valueAt(fieldIndex(field));
  if (v.isNull()) return QDate();
  // A DATETIME read as a date keeps only its date part.
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
  return v.toDate();
}

QDateTime TSqlQuery::asDateTime(const QString& field) const {
  const QVariant& v = valueAt(fieldIndex(field));
  if (v.isNull()) return QDateTime();
  // A DATE read as a date-time becomes midnight of that day in local time.
  if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
  return v.toDateTime();
}

QByteArray TSqlQuery::asBlob(const QString& field) const {
  const QVariant& v = valueAt(fieldIndex(field));
  if (v.isNull()) return QByteArray();
  // A text value becomes its UTF-8 bytes; NULL becomes a null byte array.
  if (v.typeId() == QMetaType::QString) return v.toString().toUtf8();
  return v.toByteArray();
}

// ---- statement lists ----

TSqlStatementList::TSqlStatementList(TSqlConnection& conn, const QStringList& statements)
    : FConn(conn), FStatements(statements) {
  // Each statement is parsed now, when its TSqlQuery is built, and none is sent before execute.
  for (const QString& s : statements) FQueries.push_back(std::make_unique<TSqlQuery>(conn, s));
}

bool TSqlStatementList::hasParameter(const QString& name) const {
  // A name is accepted when any statement uses it, so setValue on the list succeeds for that name.
  for (const auto& q : FQueries)
    if (q->hasParameter(name)) return true;
  return false;
}

QStringList TSqlStatementList::parameterNames() const {
  QStringList names;
  // The names of all statements, each listed once in first-use order.
  for (const auto& q : FQueries)
    for (const QString& n : q->parameterNames())
      if (!names.contains(n)) names << n;
  return names;
}

int64_t TSqlStatementList::execute() {
  // The transaction opens before the first statement, and commit is reached only when every
  // statement ran without raising.
  TSqlTransaction tx(FConn);
  int64_t total = 0;
  const int count = static_cast<int>(FQueries.size());
  for (int i = 0; i < count; ++i) {
    TSqlQuery& q = *FQueries[static_cast<size_t>(i)];
    // Each statement starts without values and receives only the names it uses, so setValue never
    // raises here. A name the list never set reads as an invalid QVariant and binds as NULL.
    q.clearParameters();
    for (const QString& n : q.parameterNames()) q.setValue(n, valueOf(n));
    try {
      const int64_t n = q.execute();
      // Only positive counts are added, e.g. 3, 0 and 2 affected rows give 5.
      if (n > 0) total += n;
    } catch (const ESqlError& e) {
      // Raised again with the position counted from 1, e.g. "(sentencia 2 de 3)", keeping the
      // kind, native code and statement text.
      throw ESqlError(QStringLiteral("%1\n(sentencia %2 de %3)").arg(e.message()).arg(i + 1).arg(count),
                      e.kind(), e.nativeCode(), e.statement());
    }
  }
  tx.commit();
  return total;
}

TSqlQuery& TSqlStatementList::result() {
  if (FQueries.empty()) throw usageError(QStringLiteral("Lista de sentencias vacía"));
  // The last query keeps its stored result after execute, so its rows stay readable through this
  // reference.
  return *FQueries.back();
}

}  // namespace vorelin
