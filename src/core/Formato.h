#pragma once
// Number texts, in two families that must not be mixed:
//
// 1. Texts for people, in the es-CL convention whatever the process locale: "." groups
//    thousands, "," separates decimals, money is "$ 1.234.567" and "-$ 1.234". Every
//    user-facing amount goes through these functions.
//      FormatoMiles(1234567)                     "1.234.567"
//      FormatoDecimal(19.0, 2)                   "19,00"       (two decimals, miles=false)
//      FormatoDecimal(Currency 1234.5, 2)        "1.234,50"
//      FormatoPesos(1234567)                     "$ 1.234.567"
//      FormatFloat("$ ###,##0.0#", 1234.5)       "$ 1.234,5"
//    Rounding to fewer decimals is half away from zero on the decimal value, as
//    the system's amount texts always do (2,5 → "3", 1,005 → "1,01" with two decimals); a double
//    is taken at its shortest round-trip decimal value.
//
// 2. Texts for XML and files: "." as decimal point, no grouping, never the locale
//    (std::to_chars / std::from_chars underneath).
//      FormatDouble(0.1)          "0.1"       (shortest text that reads back to the same double)
//      FormatDouble(2048.5, 2)    "2048.50"
//      FormatInt64(-5)            "-5"
//      ParseDouble("1.5e3", v)    true, v = 1500
//      ParseInt64("+42", n)       true, n = 42

#include "base/Currency.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace vorelin {

// ---- Texts for people (es-CL) ----------------------------------------------------------

// Whole number grouped by thousands: "1.234.567", "-5", "0".
QString FormatoMiles(int64_t n);

// Number with exactly `decimales` decimals (0..18 for doubles, 0..4 for money), "," as the
// decimal separator and, when `miles`, "." grouping thousands. Non-finite doubles give "NAN"
// or "INF"/"-INF".
QString FormatoDecimal(double value, int decimales, bool miles = true);
QString FormatoDecimal(Currency value, int decimales, bool miles = true);

// Money: "$ " then the amount grouped by thousands; negative amounts "-$ 1.234".
QString FormatoPesos(int64_t pesos);
QString FormatoPesos(Currency value, int decimales = 0);

// Separators used by FormatFloat; es-CL unless given.
struct TSeparadores {
  QChar Miles = QLatin1Char('.');
  QChar Decimal = QLatin1Char(',');
};
inline constexpr TSeparadores SeparadoresXML{QLatin1Char(','), QLatin1Char('.')};

// Number patterns: up to three sections "positive;negative;zero"; in a
// section "0" is a required digit, "#" an optional one, "." marks the decimal point, ","
// anywhere in the integer part turns on grouping; text in '...' or "..." and any other
// characters before or after the digits are copied. In the pattern "," and "." always mean
// grouping and decimal point; the text uses `sep` ("$ ,0;-$ ,0" gives "-$ 1.234").
QString FormatFloat(const QString& formato, double value, TSeparadores sep = {});
QString FormatFloat(const QString& formato, Currency value, TSeparadores sep = {});

// Reads an es-CL number typed or imported: blanks around it, an optional sign, digits, an
// optional "," with decimals, and for doubles an optional exponent. No grouping points.
[[nodiscard]] bool TryParseDecimalCL(QStringView text, double& out);
[[nodiscard]] bool TryParseCurrencyCL(QStringView text, Currency& out);

// ---- Texts for XML and files (locale-independent) --------------------------------------

// Shortest decimal text that reads back to the same double, in plain notation (no
// exponent): "0.1", "100000000000000000000", "-2.5". Non-finite values give "NaN"/"INF"/"-INF".
QString FormatDouble(double value);
// Exactly `decimals` decimals (0..18), rounded half away from zero on the shortest decimal
// value: FormatDouble(2.675, 2) == "2.68".
QString FormatDouble(double value, int decimals);
QString FormatInt64(int64_t value);

// Whole text: optional sign, digits, optional "." and digits, optional exponent. No blanks,
// no "inf"/"nan", no hexadecimal. Out-of-range values fail.
[[nodiscard]] bool ParseDouble(QStringView text, double& out);
// Whole text: optional sign and decimal digits, within the 64-bit range.
[[nodiscard]] bool ParseInt64(QStringView text, int64_t& out);

}  // namespace vorelin
