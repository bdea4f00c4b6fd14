#include "platform/xml/XMLValue.h"

#include "platform/xml/XMLErrors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vorelin::xmlvalue {

namespace {

// Source type names passed to the errors: kNull when the value is null, kOleStr when the text
// cannot be converted.
constexpr const char* kNull = "Null";
constexpr const char* kOleStr = "OleStr";

// Every byte at or below 0x20 counts as blank, so tabs, line breaks and other control bytes are
// trimmed as well as spaces.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only; any other byte must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Plain integer: optional sign and decimal digits only.
bool parsePlainInt(std::string_view s, std::int64_t& out) {
  if (s.empty()) return false;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  // Accumulate as a negative number so that the minimum value fits.
  std::int64_t v = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : s) {
    const int d = c - '0';
    // Rejects the step before v*10-d would go below the minimum; integer division truncates toward
    // zero, which gives the ceiling needed here.
    if (v < (kMin + d) / 10) return false;
    v = v * 10 - d;
  }
  if (!neg) {
    // "9223372036854775808" reaches the minimum but cannot be negated, so it falls through to
    // parseDecimal and then to the overflow check.
    if (v == kMin) return false;
    v = -v;
  }
  out = v;
  return true;
}

// Decimal number with "." and an optional exponent; false when the text has another form.
bool parseDecimal(std::string_view s, double& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  // Digits may sit on either side of the point, so "5." and ".5" both pass, while "." alone has no
  // digit and fails.
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  std::string_view body = s;
  // A leading plus sign is removed because from_chars does not accept one.
  if (body.front() == '+') body.remove_prefix(1);
  const auto r = std::from_chars(body.data(), body.data() + body.size(), out, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    out = (body.front() == '-') ? -HUGE_VAL : HUGE_VAL;
    // A tiny number (large negative exponent) rounds to zero, not to infinity.
    const size_t e = body.find_first_of("eE");
    // "1e-999" gives 0.0, "1e999" gives HUGE_VAL, and "-1e999" gives -HUGE_VAL.
    if (e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-') out = 0.0;
    return true;
  }
  return r.ec == std::errc() && r.ptr == body.data() + body.size();
}

// Shared integer reading; `toType` names the target in the error messages.
std::int64_t readInteger(std::string_view text, bool isNull, const char* toType) {
  if (isNull) throw EVariantTypeCastError(kNull, toType);
  const std::string_view s = trimBlanks(text);
  std::int64_t v = 0;
  if (parsePlainInt(s, v)) return v;
  double d = 0;
  if (parseDecimal(s, d)) {
    // "2.5" reads as 2 and "3.5" as 4; "1e3" reads as 1000.
    const double r = std::nearbyint(d);  // default rounding mode: ties to even
    // The test r >= 2^63 catches values that would not fit in int64 after the cast; -2^63 itself
    // is allowed.
    if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
      throw EVariantOverflowError(kOleStr, toType);
    return static_cast<std::int64_t>(r);
  }
  // The words match in any case, so "TRUE" reads as 1.
  if (equalsNoCase(s, "true")) return 1;
  if (equalsNoCase(s, "false")) return 0;
  throw EVariantTypeCastError(kOleStr, toType);
}

}  // namespace

std::int64_t ToInt64(std::string_view utf8, bool isNull) {
  return readInteger(utf8, isNull, "Int64");
}

std::uint32_t ToUInt32Low(std::string_view utf8, bool isNull) {
  // Keeps the low 32 bits: "-1" gives 4294967295 and "4294967296" gives 0. Error messages name
  // Int64 as the target.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(readInteger(utf8, isNull, "Int64")));
}

std::int32_t ToInt32(std::string_view utf8, bool isNull) {
  const std::int64_t v = readInteger(utf8, isNull, "Integer");
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw EVariantOverflowError(kOleStr, "Integer");
  return static_cast<std::int32_t>(v);
}

QString ToOleStr(std::string_view utf8, bool isNull) {
  // Non-null text is decoded as it stands, without trimming.
  if (isNull) throw EVariantTypeCastError(kNull, kOleStr);
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

double ToDouble(const QString& text) {
  const QByteArray b = text.toUtf8();
  const std::string_view raw(b.constData(), b.size());
  // Text that is empty or made only of blanks reads as 0.
  if (trimBlanks(raw).empty()) return 0.0;
  // The special words count only as the whole, untrimmed text.
  if (equalsNoCase(raw, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (equalsNoCase(raw, "inf")) return std::numeric_limits<double>::infinity();
  if (equalsNoCase(raw, "-inf")) return -std::numeric_limits<double>::infinity();
  // Spaces are the only white space allowed around the number.
  std::string_view s = raw;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  double d = 0;
  // A point with no digits, optionally signed, is zero; "-." gives negative zero.
  if (s == "." || s == "+." || s == "-.") return s.front() == '-' ? -0.0 : 0.0;
  if (!parseDecimal(s, d)) throw InvalidFloatError(text);
  return d;
}

// Plain decimal notation, never an exponent (xs:decimal has none), rounded to 15 significant
// digits, without trailing zeros after the point and without a point for whole values.
QString FromDouble(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  if (value == 0) return QStringLiteral("0");
  char buf[64];
  // Fourteen digits after the point give 15 significant digits, always in the form d.ddd…e±xx.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const std::string sci(buf, r.ptr);  // [-]d.ddddddddddddddde[+-]xx
  const size_t e = sci.find('e');
  const bool neg = sci[0] == '-';
  std::string digits;
  for (size_t i = neg ? 1 : 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp = 0;
  // The exponent's plus sign is skipped because from_chars rejects it.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  std::string out = neg ? "-" : "";
  const int n = int(digits.size());
  // 0.001 has digits "1" and exp -3, so the result is "0." plus "00" plus "1".
  if (exp < 0) {
    out += "0.";
    out.append(size_t(-exp - 1), '0');
    out += digits;
  } else if (exp + 1 >= n) {
    out += digits;
    out.append(size_t(exp + 1 - n), '0');
  } else {
    // 1234.5 has digits "12345" and exp 3, so the result is "1234" plus "." plus "5".
    out += digits.substr(0, size_t(exp + 1));
    out += '.';
    out += digits.substr(size_t(exp + 1));
  }
  return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString FromInt64(std::int64_t value) {
  // 24 bytes hold the longest int64, which has 19 digits plus a sign.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return QString::fromLatin1(buf, qsizetype(r.ptr - buf));
}

QString FromUInt32(std::uint32_t value) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return QString::fromLatin1(buf, qsizetype(r.ptr - buf));
}

}  // namespace vorelin::xmlvalue
