/*
 * Formats int64, double and Currency amounts with '.' for thousands and ',' for decimals, or by a
 * pattern with its own literals. Every decimal output passes through Dec, a sign plus digit
 * strings. decOf builds it from a double's shortest round-trip text or from a Currency's scaled
 * integer. roundTo rounds on the digits half away from zero, and render lays them out, so rounding
 * never uses binary arithmetic. The parsers accept only plain ASCII numbers. The CL variants
 * refuse '.' and read ',' as the decimal point.
 */
#include "core/Formato.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace vorelin {

namespace {

// A non-negative decimal value as digit strings, with its sign apart.
struct Dec {
  bool negative = false;
  std::string intDigits;   // no leading zeros; empty means 0
  std::string fracDigits;  // as many as known
};

void stripLeadingZeros(std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == '0') ++i;
  s.erase(0, i);
}

bool isZero(const Dec& d) {
  for (char c : d.intDigits)
    if (c != '0') return false;
  for (char c : d.fracDigits)
    if (c != '0') return false;
  return true;
}

// Shortest round-trip decimal of a finite double.
Dec decOf(double v) {
  // The longest text is the smallest subnormal: a sign, "0." and 324 decimals, which fits in 400
  // bytes.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  Dec d;
  if (!s.empty() && s[0] == '-') {
    d.negative = true;
    s.erase(0, 1);
  }
  const auto point = s.find('.');
  d.intDigits = s.substr(0, point);
  if (point != std::string::npos) d.fracDigits = s.substr(point + 1);
  stripLeadingZeros(d.intDigits);
  // Turns "-0" into a positive zero, so no output shows "-0".
  if (isZero(d)) d.negative = false;  // -0.0
  return d;
}

Dec decOf(Currency c) {
  const int64_t s = c.scaled();
  Dec d;
  d.negative = s < 0;
  // The magnitude is negated in unsigned arithmetic, so the most negative scaled value still
  // converts.
  const uint64_t mag = d.negative ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
  d.intDigits = std::to_string(mag / static_cast<uint64_t>(Currency::Scale));
  std::string frac = std::to_string(mag % static_cast<uint64_t>(Currency::Scale));
  // The remainder is padded to four digits; a remainder of 50 becomes "0050".
  d.fracDigits = std::string(4 - frac.size(), '0') + frac;
  stripLeadingZeros(d.intDigits);
  return d;
}

// Rounds to exactly n decimals, half away from zero.
void roundTo(Dec& d, int n) {
  const size_t un = static_cast<size_t>(n);
  if (d.fracDigits.size() <= un) {
    d.fracDigits.append(un - d.fracDigits.size(), '0');
    return;
  }
  // Only the first dropped digit decides. Because the double arrives as its shortest text, 2.675
  // is "2.675" and rounds to 2.68.
  const bool up = d.fracDigits[un] >= '5';
  d.fracDigits.resize(un);
  if (up) {
    std::string all = d.intDigits + d.fracDigits;
    int i = static_cast<int>(all.size()) - 1;
    while (i >= 0 && all[static_cast<size_t>(i)] == '9') all[static_cast<size_t>(i--)] = '0';
    if (i < 0)
      all.insert(all.begin(), '1');
    else
      ++all[static_cast<size_t>(i)];
    d.intDigits = all.substr(0, all.size() - un);
    d.fracDigits = all.substr(all.size() - un);
  }
  stripLeadingZeros(d.intDigits);
  // Rounding can turn a negative value into zero: -0.004 to 2 decimals is kept unsigned.
  if (isZero(d)) d.negative = false;
}

QString group(const std::string& digits, QChar sep) {
  QString out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // Puts a separator before each full group of three counted from the right: "1234567" becomes
    // "1.234.567".
    if (i > 0 && (n - i) % 3 == 0) out += sep;
    out += QLatin1Char(digits[i]);
  }
  return out;
}

QString render(const Dec& d, bool grouping, QChar milesSep, QChar decimalSep, int minIntDigits) {
  std::string intDigits = d.intDigits;
  // With minIntDigits 0, a zero integer part prints no digit, so 0.5 renders as ",5".
  if (static_cast<int>(intDigits.size()) < minIntDigits)
    intDigits.insert(0, static_cast<size_t>(minIntDigits) - intDigits.size(), '0');
  QString out = grouping ? group(intDigits, milesSep) : QString::fromLatin1(intDigits);
  if (!d.fracDigits.empty()) {
    out += decimalSep;
    out += QString::fromLatin1(d.fracDigits);
  }
  return out;
}

QString nonFinite(double v) {
  if (std::isnan(v)) return QStringLiteral("NAN");
  return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString fixed(Dec d, int decimals, bool grouping, QChar milesSep, QChar decimalSep) {
  roundTo(d, decimals);
  QString s = render(d, grouping, milesSep, decimalSep, 1);
  return d.negative ? QLatin1Char('-') + s : s;
}

QString pesos(Dec d, int decimals) {
  roundTo(d, decimals);
  const QString s = render(d, true, QLatin1Char('.'), QLatin1Char(','), 1);
  // The sign goes before the currency mark, so -1234.5 with 0 decimals becomes "-$ 1.235".
  return (d.negative ? QStringLiteral("-$ ") : QStringLiteral("$ ")) + s;
}

// One section of a FormatFloat pattern.
struct Section {
  QString prefix, suffix;
  bool grouping = false;
  int minInt = 0;
  int minFrac = 0;
  int maxFrac = 0;
};

// A ';' inside quotes does not split, and an unclosed quote runs to the end. The result always has
// at least one section.
QStringList splitSections(const QString& f) {
  QStringList out;
  QString cur;
  QChar quote;
  for (QChar c : f) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      cur += c;
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      quote = c;
      cur += c;
    } else if (c == QLatin1Char(';')) {
      out << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  out << cur;
  return out;
}

// Text before the first placeholder, point or comma is the prefix, text after the last is the
// suffix, and literals in between are dropped. "#,##0.00" gives grouping, minInt 1, minFrac 2 and
// maxFrac 2. "#.0#" gives minInt 0, minFrac 1 and maxFrac 2.
Section parseSection(const QString& s) {
  Section sec;
  bool seenPlaceholder = false, seenPoint = false, seenIntZero = false;
  int intAfterZero = 0;
  int fracCount = 0;
  QString literal;  // pending literal text since the last placeholder
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype end = s.indexOf(c, i + 1);
      const qsizetype stop = end < 0 ? s.size() : end;
      literal += s.mid(i + 1, stop - i - 1);
      i = stop;
      continue;
    }
    const bool placeholder = c == QLatin1Char('0') || c == QLatin1Char('#');
    const bool structural = placeholder || c == QLatin1Char('.') || c == QLatin1Char(',');
    if (!structural) {
      literal += c;
      continue;
    }
    if (!seenPlaceholder) {
      sec.prefix = literal;
      seenPlaceholder = true;
    }
    literal.clear();  // literals between the digits are dropped
    if (c == QLatin1Char('.')) {
      seenPoint = true;
    } else if (c == QLatin1Char(',')) {
      // A comma after the point has no effect.
      if (!seenPoint) sec.grouping = true;
    } else if (!seenPoint) {
      if (c == QLatin1Char('0')) seenIntZero = true;
      if (seenIntZero) ++intAfterZero;
    } else {
      ++fracCount;
      if (c == QLatin1Char('0')) sec.minFrac = fracCount;
    }
  }
  if (!seenPlaceholder)
    sec.prefix = literal;
  else
    sec.suffix = literal;
  sec.minInt = intAfterZero;
  sec.maxFrac = fracCount;
  return sec;
}

QString applySection(const Section& sec, Dec d, TSeparadores sep) {
  roundTo(d, sec.maxFrac);
  // Optional trailing zeros are trimmed down to minFrac, so 2.5 with "#.0#" becomes "2,50" and
  // then "2,5".
  while (static_cast<int>(d.fracDigits.size()) > sec.minFrac && d.fracDigits.back() == '0')
    d.fracDigits.pop_back();
  return sec.prefix + render(d, sec.grouping, sep.Miles, sep.Decimal, sec.minInt) + sec.suffix;
}

QString formatFloat(const QString& formato, Dec d, TSeparadores sep) {
  const QStringList sections = splitSections(formato);
  const Section positive = parseSection(sections[0]);
  Dec rounded = d;
  roundTo(rounded, positive.maxFrac);
  // The zero section wins whenever the value rounds to zero under the positive section's decimals,
  // even for a negative value. A section "cero" has no placeholders and renders no digits, so only
  // its text shows.
  if (isZero(rounded) && sections.size() >= 3 && !sections[2].isEmpty())
    return applySection(parseSection(sections[2]), d, sep);
  // The negative section supplies its own sign text, so the sign is cleared: -5 with "0;(0)" gives
  // "(5)". If that section rounds the value to zero, the positive section is used.
  if (d.negative && sections.size() >= 2 && !sections[1].isEmpty()) {
    const Section neg = parseSection(sections[1]);
    Dec r2 = d;
    roundTo(r2, neg.maxFrac);
    if (!isZero(r2)) {
      d.negative = false;
      return applySection(neg, d, sep);
    }
  }
  const bool negative = d.negative;
  d.negative = false;
  Dec shown = d;
  roundTo(shown, positive.maxFrac);
  const QString body = applySection(positive, d, sep);
  // The minus is added only when the shown digits are non-zero, so -0.004 with "0.00" prints no
  // sign.
  return negative && !isZero(shown) ? QLatin1Char('-') + body : body;
}

std::string asciiOf(QStringView text, bool& ok) {
  std::string s;
  s.reserve(static_cast<size_t>(text.size()));
  ok = true;
  for (QChar c : text) {
    // Any non-ASCII character rejects the whole text, including non-ASCII digits.
    if (c.unicode() > 0x7F) {
      ok = false;
      return {};
    }
    s += static_cast<char>(c.unicode());
  }
  return s;
}

// sign? digits [. digits] [e sign? digits], with at least one mantissa digit.
bool isPlainFloat(const std::string& s) {
  size_t i = 0;
  const auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  // Rejects text that from_chars would accept but plain numbers exclude, such as "inf", "nan" and
  // hex forms. Both "5." and ".5" pass.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = 0;
  while (digit(i)) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++mantissa;
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == s.size();
}

QStringView trimmed(QStringView t) {
  qsizetype b = 0, e = t.size();
  while (b < e && t[b].unicode() <= 0x20) ++b;
  while (e > b && t[e - 1].unicode() <= 0x20) --e;
  return t.mid(b, e - b);
}

}  // namespace

QString FormatoMiles(int64_t n) {
  const bool negative = n < 0;
  // The magnitude is taken in unsigned arithmetic so INT64_MIN is grouped correctly.
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const QString s = group(std::to_string(mag), QLatin1Char('.'));
  return negative ? QLatin1Char('-') + s : s;
}

QString FormatoDecimal(double value, int decimales, bool miles) {
  if (!std::isfinite(value)) return nonFinite(value);
  return fixed(decOf(value), std::clamp(decimales, 0, 18), miles, QLatin1Char('.'), QLatin1Char(','));
}

QString FormatoDecimal(Currency value, int decimales, bool miles) {
  // At most four decimals, the digits decOf gives for a Currency.
  return fixed(decOf(value), std::clamp(decimales, 0, 4), miles, QLatin1Char('.'), QLatin1Char(','));
}

QString FormatoPesos(int64_t pesos) {
  const QString s = FormatoMiles(pesos);
  // Moves FormatoMiles' minus in front of the mark: -1500 becomes "-$ 1.500".
  return pesos < 0 ? QStringLiteral("-$ ") + s.mid(1) : QStringLiteral("$ ") + s;
}

QString FormatoPesos(Currency value, int decimales) {
  return pesos(decOf(value), std::clamp(decimales, 0, 4));
}

QString FormatFloat(const QString& formato, double value, TSeparadores sep) {
  if (!std::isfinite(value)) return nonFinite(value);
  if (formato.isEmpty()) {
    QString s = FormatDouble(value);
    // With no pattern, the shortest fixed text is used with only the decimal point replaced and no
    // grouping.
    return s.replace(QLatin1Char('.'), sep.Decimal);
  }
  return formatFloat(formato, decOf(value), sep);
}

QString FormatFloat(const QString& formato, Currency value, TSeparadores sep) {
  if (formato.isEmpty()) {
    QString s = value.toString();
    return s.replace(QLatin1Char('.'), sep.Decimal);
  }
  return formatFloat(formato, decOf(value), sep);
}

bool TryParseDecimalCL(QStringView text, double& out) {
  const QStringView t = trimmed(text);
  // "1.234" is refused rather than read as 1.234. A comma becomes the point, so "12,5" gives 12.5.
  if (t.contains(QLatin1Char('.'))) return false;
  QString s = t.toString();
  s.replace(QLatin1Char(','), QLatin1Char('.'));
  return ParseDouble(s, out);
}

bool TryParseCurrencyCL(QStringView text, Currency& out) {
  const QStringView t = trimmed(text);
  if (t.contains(QLatin1Char('.'))) return false;
  return Currency::tryParse(t.toString(), out, ',');
}

QString FormatDouble(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return QString::fromLatin1(buf, r.ptr - buf);
}

QString FormatDouble(double value, int decimals) {
  if (!std::isfinite(value)) return FormatDouble(value);
  return fixed(decOf(value), std::clamp(decimals, 0, 18), false, QChar(), QLatin1Char('.'));
}

QString FormatInt64(int64_t value) {
  return QString::number(value);
}

bool ParseDouble(QStringView text, double& out) {
  bool ok = false;
  std::string s = asciiOf(text, ok);
  if (!ok || !isPlainFloat(s)) return false;
  const char* b = s.data();
  // from_chars does not take a leading '+', so it is skipped here after isPlainFloat has checked
  // the text.
  if (*b == '+') ++b;
  double v = 0;
  const auto r = std::from_chars(b, s.data() + s.size(), v, std::chars_format::general);
  // Out-of-range input fails, and out keeps its earlier value on any failure.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool ParseInt64(QStringView text, int64_t& out) {
  bool ok = false;
  std::string s = asciiOf(text, ok);
  if (!ok || s.empty()) return false;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (*b == '+') {
    ++b;
    // Without this check "+-5" would pass, because from_chars takes the '-' once the '+' is
    // skipped. A lone "+" is refused as well.
    if (b == e || *b == '-') return false;
  }
  int64_t v = 0;
  const auto r = std::from_chars(b, e, v, 10);
  // Overflow or trailing characters fail, leaving out unchanged.
  if (r.ec != std::errc() || r.ptr != e) return false;
  out = v;
  return true;
}

}  // namespace vorelin
