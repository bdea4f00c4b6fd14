#include "base/Currency.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vorelin {

namespace {

[[noreturn]] void overflow(const char* what) { throw ECurrencyOverflow(what); }

int64_t checkedAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) overflow("Desbordamiento en operación de montos");
  return r;
}

int64_t checkedSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) overflow("Desbordamiento en operación de montos");
  return r;
}

int64_t fromInt128(__int128 v) {
  if (v > static_cast<__int128>(INT64_MAX) || v < static_cast<__int128>(INT64_MIN))
    overflow("Desbordamiento en operación de montos");
  return static_cast<int64_t>(v);
}

// n / d rounded to nearest, ties to even (d != 0).
__int128 divRoundEven(__int128 n, __int128 d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  __int128 q = n / d;
  __int128 r = n % d;
  if (r < 0) r = -r;
  const __int128 twice = r * 2;
  if (twice > d || (twice == d && (q % 2 != 0))) q += (n < 0) ? -1 : 1;
  return q;
}

}  // namespace

int64_t RoundTiesToEven(long double value) {
  if (std::isnan(value)) overflow("Valor numérico no válido");
  // 2^63 is exactly representable in long double.
  constexpr long double limit = 9223372036854775808.0L;
  const long double r = std::nearbyint(value);  // default rounding mode: to nearest, ties to even
  if (r >= limit || r < -limit) overflow("Desbordamiento en operación de montos");
  return static_cast<int64_t>(r);
}

Currency Currency::fromInt(int64_t units) {
  int64_t r;
  if (__builtin_mul_overflow(units, Scale, &r)) overflow("Desbordamiento en operación de montos");
  return Currency(r);
}

Currency Currency::fromDouble(double value) {
  if (!std::isfinite(value)) overflow("Valor numérico no válido");
  // Beyond this no value fits (the largest money value is about 9.2 * 10^14); checking first
  // keeps the text below short.
  if (std::fabs(value) >= 1e15) overflow("Desbordamiento en operación de montos");
  // The shortest decimal text that reads back as the same double is the number the caller
  // wrote (0.1 is "0.1", not 0.1000000000000000055...). Parsing that text exactly keeps the
  // fourth decimal right at any magnitude, where scaling in double would round twice, and
  // keeps decimal ties such as 0.00025 as ties, which round to even like every store.
  // Fixed notation of a double below 10^15 needs at most 16 integer digits, the point and
  // 324 decimals.
  char text[400];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (r.ec != std::errc()) overflow("Valor numérico no válido");
  return fromString(std::string_view(text, static_cast<size_t>(r.ptr - text)));
}

Currency Currency::fromString(std::string_view s, char sep) {
  if (s.empty()) throw ECurrencyFormat("Texto vacío no es un monto");
  size_t i = 0;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    ++i;
  }
  __int128 intPart = 0;
  size_t intDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    intPart = intPart * 10 + (s[i] - '0');
    if (intPart > static_cast<__int128>(INT64_MAX)) overflow("Desbordamiento en operación de montos");
    ++i;
    ++intDigits;
  }
  __int128 frac = 0;  // first four decimals
  int fracDigits = 0;
  bool beyondNonZero = false;  // any non-zero digit after the fifth decimal
  int fifth = -1;
  size_t allFrac = 0;
  if (i < s.size() && s[i] == sep) {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      const int d = s[i] - '0';
      if (fracDigits < 4) {
        frac = frac * 10 + d;
        ++fracDigits;
      } else if (fifth < 0) {
        fifth = d;
      } else if (d != 0) {
        beyondNonZero = true;
      }
      ++i;
      ++allFrac;
    }
  }
  if (i != s.size() || (intDigits == 0 && allFrac == 0))
    throw ECurrencyFormat("'" + std::string(s) + "' no es un monto válido");
  while (fracDigits < 4) {
    frac *= 10;
    ++fracDigits;
  }
  __int128 v = intPart * Scale + frac;
  if (fifth > 5 || (fifth == 5 && (beyondNonZero || (v % 2 != 0)))) v += 1;
  if (negative) v = -v;
  return Currency(fromInt128(v));
}

Currency Currency::fromString(const QString& text, char sep) {
  const QByteArray latin = text.toLatin1();
  return fromString(std::string_view(latin.constData(), static_cast<size_t>(latin.size())), sep);
}

bool Currency::tryParse(const QString& text, Currency& out, char sep) {
  try {
    out = fromString(text, sep);
    return true;
  } catch (const ECurrencyFormat&) {
    return false;
  } catch (const ECurrencyOverflow&) {
    return false;
  }
}

double Currency::toDouble() const { return static_cast<double>(static_cast<long double>(FValue) / Scale); }

long double Currency::toLongDouble() const { return static_cast<long double>(FValue) / Scale; }

std::string Currency::toStdString() const {
  const bool negative = FValue < 0;
  // Work in unsigned to handle INT64_MIN.
  const uint64_t mag = negative ? (~static_cast<uint64_t>(FValue) + 1u) : static_cast<uint64_t>(FValue);
  std::string s = std::to_string(mag / Scale);
  uint64_t frac = mag % Scale;
  if (frac != 0) {
    char buf[5];
    for (int k = 3; k >= 0; --k) {
      buf[k] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    int len = 4;
    while (len > 0 && buf[len - 1] == '0') --len;
    s += '.';
    s.append(buf, static_cast<size_t>(len));
  }
  return negative ? "-" + s : s;
}

QString Currency::toString() const { return QString::fromStdString(toStdString()); }

QString Currency::toString(int decimals) const {
  if (decimals < 0) decimals = 0;
  if (decimals > 4) decimals = 4;
  __int128 div = 1;
  for (int k = decimals; k < 4; ++k) div *= 10;
  const __int128 q = divRoundEven(FValue, div);  // value in units of 10^-decimals
  const bool negative = q < 0;
  unsigned __int128 mag = negative ? static_cast<unsigned __int128>(-q) : static_cast<unsigned __int128>(q);
  unsigned __int128 p = 1;
  for (int k = 0; k < decimals; ++k) p *= 10;
  std::string s = std::to_string(static_cast<uint64_t>(mag / p));
  if (decimals > 0) {
    std::string f(static_cast<size_t>(decimals), '0');
    unsigned __int128 fr = mag % p;
    for (int k = decimals - 1; k >= 0; --k) {
      f[static_cast<size_t>(k)] = static_cast<char>('0' + static_cast<int>(fr % 10));
      fr /= 10;
    }
    s += '.' + f;
  }
  return QString::fromStdString(negative ? "-" + s : s);
}

Currency Currency::operator-() const {
  if (FValue == INT64_MIN) overflow("Desbordamiento en operación de montos");
  return Currency(-FValue);
}

Currency Currency::operator+(Currency o) const { return Currency(checkedAdd(FValue, o.FValue)); }
Currency Currency::operator-(Currency o) const { return Currency(checkedSub(FValue, o.FValue)); }

Currency Currency::operator*(Currency o) const {
  const __int128 p = static_cast<__int128>(FValue) * o.FValue;
  return Currency(fromInt128(divRoundEven(p, Scale)));
}

Currency Currency::operator/(Currency o) const {
  if (o.FValue == 0) throw std::domain_error("División por cero");
  const __int128 n = static_cast<__int128>(FValue) * Scale;
  return Currency(fromInt128(divRoundEven(n, o.FValue)));
}

Currency Currency::operator*(int64_t n) const {
  int64_t r;
  if (__builtin_mul_overflow(FValue, n, &r)) overflow("Desbordamiento en operación de montos");
  return Currency(r);
}

Currency Currency::mulDouble(double f) const {
  return Currency(RoundTiesToEven(static_cast<long double>(FValue) * static_cast<long double>(f)));
}

Currency Currency::divDouble(double f) const {
  if (f == 0.0) throw std::domain_error("División por cero");
  return Currency(RoundTiesToEven(static_cast<long double>(FValue) / static_cast<long double>(f)));
}

int64_t RedondearMonto(double x) {
  if (std::isnan(x)) overflow("Valor numérico no válido");
  // std::round is exact: adding 0.5 first would round 0.49999999999999994 up to 1 and move
  // integers above 2^52 to their even neighbour.
  const double r = std::round(x);
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (r >= limit || r < -limit) overflow("Desbordamiento al redondear un monto");
  return static_cast<int64_t>(r);
}

int64_t RedondearMonto(Currency c) {
  // On the scaled integer, so that amounts beyond the precision of a double round exactly.
  const int64_t v = c.scaled();
  int64_t q = v / Currency::Scale;
  const int64_t resto = v % Currency::Scale;
  if (resto >= Currency::Scale / 2) ++q;
  if (resto <= -Currency::Scale / 2) --q;
  return q;
}

int64_t AplicarTasa(Currency monto, double tasa) {
  const long double p = static_cast<long double>(monto.scaled()) * static_cast<long double>(tasa) / 1000000.0L;
  return RedondearMonto(static_cast<double>(p));
}

}  // namespace vorelin
