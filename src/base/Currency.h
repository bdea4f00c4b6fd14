#pragma once
// Exact money: a signed 64-bit integer counting ten-thousandths (four decimals).
//
// There are no implicit conversions: a Currency is made from its scaled integer, from whole
// units, from decimal text or from a double through a named function, so that a scale
// mistake cannot compile silently. Adding and subtracting are exact and raise on overflow;
// products and quotients are formed in wider precision and rounded to four decimals with
// ties to even, like every store into a money value.

#include <QString>

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace vorelin {

// Raised when a money or peso value would leave the 64-bit range.
class ECurrencyOverflow : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

// Raised when text is not a decimal number.
class ECurrencyFormat : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class Currency {
 public:
  static constexpr int64_t Scale = 10000;

  constexpr Currency() = default;

  static constexpr Currency fromScaled(int64_t scaled) { return Currency(scaled); }
  // Whole units (pesos): 5 gives 5.0000.
  static Currency fromInt(int64_t units);
  // The shortest decimal text of the double, parsed exactly: rounds to the nearest
  // ten-thousandth of the number as written (0.00025 is a tie), ties to even; raises on NaN,
  // infinity or overflow.
  static Currency fromDouble(double value);
  // Exact parse of plain decimal text ("-123.4567", "0.5", "10"); more than four decimals
  // are rounded ties to even. `decimalSeparator` lets callers read "12,5". No grouping,
  // no exponent, no blanks. Raises ECurrencyFormat or ECurrencyOverflow.
  static Currency fromString(std::string_view text, char decimalSeparator = '.');
  static Currency fromString(const QString& text, char decimalSeparator = '.');
  // As fromString, but reports failure instead of raising.
  [[nodiscard]] static bool tryParse(const QString& text, Currency& out, char decimalSeparator = '.');

  static constexpr Currency max() { return Currency(INT64_MAX); }
  static constexpr Currency min() { return Currency(INT64_MIN); }

  constexpr int64_t scaled() const { return FValue; }
  double toDouble() const;
  long double toLongDouble() const;
  // Whole units, truncated toward zero.
  constexpr int64_t truncUnits() const { return FValue / Scale; }
  constexpr bool isZero() const { return FValue == 0; }
  constexpr bool isNegative() const { return FValue < 0; }

  // Plain decimal text with '.' and no trailing zeros: "1234.5", "-0.0001", "0".
  QString toString() const;
  // Plain decimal text with exactly `decimals` (0..4) decimals, rounded ties to even.
  QString toString(int decimals) const;
  std::string toStdString() const;

  Currency operator-() const;
  Currency operator+(Currency o) const;
  Currency operator-(Currency o) const;
  Currency& operator+=(Currency o) { return *this = *this + o; }
  Currency& operator-=(Currency o) { return *this = *this - o; }
  // Money × money and money ÷ money, rounded to four decimals ties to even.
  Currency operator*(Currency o) const;
  Currency operator/(Currency o) const;
  // Money × integer is exact (raises on overflow).
  Currency operator*(int64_t n) const;
  // Money × double and ÷ double in extended precision, rounded ties to even.
  Currency mulDouble(double f) const;
  Currency divDouble(double f) const;

  constexpr auto operator<=>(const Currency&) const = default;
  constexpr bool operator==(const Currency&) const = default;

 private:
  constexpr explicit Currency(int64_t v) : FValue(v) {}
  int64_t FValue = 0;
};

// Rounds a long double to the nearest integer, ties to even, as a 64-bit value; raises
// ECurrencyOverflow outside the 64-bit range or on NaN.
int64_t RoundTiesToEven(long double value);

// Peso amount of a value: the nearest integer, halves away from zero (2.5 → 3, −2.5 → −3,
// 2.4999 → 2), exact for every double; raises outside the 64-bit range or on NaN.
int64_t RedondearMonto(double x);
// The same on the exact money value (no detour through double).
int64_t RedondearMonto(Currency c);

// Peso amount of a percentage of money: RedondearMonto(Monto × Tasa / 100), the product
// formed in extended precision from the scaled value and rounded to a double first.
int64_t AplicarTasa(Currency monto, double tasa);

}  // namespace vorelin
