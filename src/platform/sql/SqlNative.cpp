/*
 * Reads MariaDB client-library results into Qt values. TSqlColumns keeps each result field's
 * metadata, with the Qt type its text is converted to and a name index. SqlTextValue then converts
 * one text-protocol cell by that type. SqlFailureOf reads the library's error state from a session
 * or a statement handle and decides whether the request may have reached the server. TSqlPrepared
 * owns a statement handle and closes it when destroyed.
 */
#include "platform/sql/SqlNative.h"

#include <errmsg.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <charconv>
#include <cstring>

namespace vorelin {

namespace {

// Character set number of binary data: string and blob fields with it become byte arrays, and all
// others become text.
constexpr unsigned kBinaryCharset = 63;

QMetaType::Type valueTypeOf(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      // All integer types, YEAR included, are read as 64-bit, and the UNSIGNED flag picks the
      // unsigned form so that values above the signed range still fit.
      return (f.flags & UNSIGNED_FLAG) ? QMetaType::ULongLong : QMetaType::LongLong;
    case MYSQL_TYPE_DOUBLE:
      return QMetaType::Double;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return QMetaType::QDate;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return QMetaType::QDateTime;
    case MYSQL_TYPE_TIME:
      return QMetaType::QTime;
    case MYSQL_TYPE_BIT:
      // BIT arrives as raw bytes, not digits, and SqlTextValue decodes it separately.
      return QMetaType::ULongLong;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_GEOMETRY:
      return f.charsetnr == kBinaryCharset ? QMetaType::QByteArray : QMetaType::QString;
    default:
      // DECIMAL and FLOAT arrive as exact text (FLOAT has no exact binary form here); JSON,
      // ENUM and SET are text.
      return QMetaType::QString;
  }
}

// Succeeds only when the whole span parses, so empty text or "12a" fails.
template <typename T>
bool parseNumber(const char* b, const char* e, T& out) {
  const auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

// Digits are not checked: callers pass fixed offsets into text of the expected layout.
int digits(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

// Reads year, month and day at offsets 0, 5 and 8; text shorter than 10 characters gives a null
// date.
QDate dateOf(const char* p, unsigned long n) {
  if (n < 10) return {};
  return QDate(digits(p, 4), digits(p + 5, 2), digits(p + 8, 2));
}

// Reads hours, minutes and seconds at offsets 0, 3 and 6. Only the first three fraction digits
// count: ".5" gives 500 ms, and ".123456" gives 123 ms.
QTime timeOf(const char* p, unsigned long n) {
  if (n < 8) return {};
  int ms = 0;
  if (n > 9 && p[8] == '.') {
    int scale = 100;
    for (unsigned long i = 9; i < n && i < 12; ++i, scale /= 10) ms += (p[i] - '0') * scale;
  }
  return QTime(digits(p, 2), digits(p + 3, 2), digits(p + 6, 2), ms);
}

}  // namespace

void TSqlColumns::assign(const MYSQL_FIELD* fields, unsigned count) {
  List.clear();
  Index.clear();
  List.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const MYSQL_FIELD& f = fields[i];
    TSqlColumn c;
    c.NameUtf8 = QByteArray(f.name, static_cast<qsizetype>(f.name_length));
    c.Name = QString::fromUtf8(c.NameUtf8);
    c.Type = f.type;
    c.Flags = f.flags;
    c.Charset = f.charsetnr;
    c.ValueType = valueTypeOf(f);
    // The first column of a name wins, as in a name lookup over the columns in order.
    if (!Index.contains(c.Name)) Index.insert(c.Name, static_cast<int>(i));
    // Lowercase keys give a case-insensitive fallback. With columns "ID" then "id", both keys
    // point to column 0.
    const QString lower = c.Name.toLower();
    if (!Index.contains(lower)) Index.insert(lower, static_cast<int>(i));
    List.push_back(std::move(c));
  }
}

// An exact name is tried first, then its lowercase form; -1 when neither matches.
int TSqlColumns::find(const QString& name) const {
  const auto it = Index.constFind(name);
  if (it != Index.constEnd()) return it.value();
  return Index.value(name.toLower(), -1);
}

// Compares only the count, the types and the name bytes; flags and character sets are not
// compared.
bool TSqlColumns::sameAs(const MYSQL_FIELD* fields, unsigned count) const {
  if (List.size() != count) return false;
  for (unsigned i = 0; i < count; ++i)
    if (List[i].Type != fields[i].type ||
        List[i].NameUtf8.size() != static_cast<qsizetype>(fields[i].name_length) ||
        std::memcmp(List[i].NameUtf8.constData(), fields[i].name, fields[i].name_length) != 0)
      return false;
  return true;
}

TSqlPrepared::~TSqlPrepared() {
  if (Stmt) mysql_stmt_close(Stmt);
}

namespace {
TSqlFailure failure(unsigned code, const char* text, bool sent) {
  TSqlFailure f;
  f.Code = static_cast<int>(code);
  f.Text = QString::fromUtf8(text);
  // "Server gone" is what the library reports when it could not hand the request over (or had
  // no session to hand it to); "out of sync" refuses before sending.
  f.Sent = sent && code != CR_SERVER_GONE_ERROR && code != CR_COMMANDS_OUT_OF_SYNC;
  return f;
}
}  // namespace

// Errors reported on the session handle.
TSqlFailure SqlFailureOf(MYSQL* mysql, bool sent) {
  return failure(mysql_errno(mysql), mysql_error(mysql), sent);
}

// Errors reported on a prepared-statement handle.
TSqlFailure SqlFailureOf(MYSQL_STMT* stmt, bool sent) {
  return failure(mysql_stmt_errno(stmt), mysql_stmt_error(stmt), sent);
}

// Null data is SQL NULL and gives an invalid QVariant.
QVariant SqlTextValue(const TSqlColumn& column, const char* data, unsigned long length) {
  if (!data) return QVariant();
  const char* end = data + length;
  switch (column.ValueType) {
    case QMetaType::LongLong: {
      qlonglong v = 0;
      if (parseNumber(data, end, v)) return QVariant(v);
      break;
    }
    case QMetaType::ULongLong: {
      if (column.Type == MYSQL_TYPE_BIT) {
        qulonglong v = 0;
        // Bytes are big-endian: 0x01 0x02 gives 258.
        for (unsigned long i = 0; i < length; ++i) v = (v << 8) | static_cast<unsigned char>(data[i]);
        return QVariant(v);
      }
      qulonglong v = 0;
      if (parseNumber(data, end, v)) return QVariant(v);
      break;
    }
    case QMetaType::Double: {
      double v = 0;
      if (parseNumber(data, end, v)) return QVariant(v);
      break;
    }
    case QMetaType::QDate:
      return QVariant(dateOf(data, length));
    case QMetaType::QDateTime:
      // The time starts after the date and its separator, at offset 11; text of 11 characters or
      // fewer gives midnight.
      return QVariant(
          QDateTime(dateOf(data, length), length > 11 ? timeOf(data + 11, length - 11) : QTime(0, 0)));
    case QMetaType::QTime:
      return QVariant(timeOf(data, length));
    case QMetaType::QByteArray:
      return QVariant(QByteArray(data, static_cast<qsizetype>(length)));
    default:
      return QVariant(QString::fromUtf8(data, static_cast<qsizetype>(length)));
  }
  // A number that fails to parse is returned as its text.
  return QVariant(QString::fromUtf8(data, static_cast<qsizetype>(length)));
}

}  // namespace vorelin
