// es-CL texts for people and locale-independent texts for XML and files.
#include "core/Formato.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace vorelin;

namespace {
// Builds a Currency from a dot-decimal text, independent of any locale.
Currency C(const char* s) {
  return Currency::fromString(std::string_view(s));
}
}  // namespace

// FormatoPesos rounds currency half away from zero to whole pesos, so 1234.5 gives $ 1.235 and
// -1234.5 gives -$ 1.235. -0.4 rounds to zero and loses its sign. Currency::min prints its decimal
// part rounded up in magnitude.
TEST(Formato, ThousandsAndPesos) {
  EXPECT_EQ(FormatoMiles(0), QStringLiteral("0"));
  EXPECT_EQ(FormatoMiles(999), QStringLiteral("999"));
  EXPECT_EQ(FormatoMiles(1000), QStringLiteral("1.000"));
  EXPECT_EQ(FormatoMiles(1234567), QStringLiteral("1.234.567"));
  EXPECT_EQ(FormatoMiles(-1234), QStringLiteral("-1.234"));
  EXPECT_EQ(FormatoMiles(INT64_MAX), QStringLiteral("9.223.372.036.854.775.807"));
  EXPECT_EQ(FormatoMiles(INT64_MIN), QStringLiteral("-9.223.372.036.854.775.808"));

  EXPECT_EQ(FormatoPesos(int64_t(1234567)), QStringLiteral("$ 1.234.567"));
  EXPECT_EQ(FormatoPesos(int64_t(0)), QStringLiteral("$ 0"));
  EXPECT_EQ(FormatoPesos(int64_t(-1234)), QStringLiteral("-$ 1.234"));
  EXPECT_EQ(FormatoPesos(INT64_MIN), QStringLiteral("-$ 9.223.372.036.854.775.808"));
  EXPECT_EQ(FormatoPesos(C("1234.5")), QStringLiteral("$ 1.235"));
  EXPECT_EQ(FormatoPesos(C("-1234.5")), QStringLiteral("-$ 1.235"));
  EXPECT_EQ(FormatoPesos(C("-0.4")), QStringLiteral("$ 0"));
  EXPECT_EQ(FormatoPesos(C("1234.5"), 2), QStringLiteral("$ 1.234,50"));
  EXPECT_EQ(FormatoPesos(Currency::min()), QStringLiteral("-$ 922.337.203.685.478"));
}

// 1.005 and 2.675 are slightly below those values as doubles, yet they round up here. This shows
// rounding works on the decimal value, as the test name says. -0.004 and -0.0 print without a
// sign.
TEST(Formato, DecimalsRoundHalfAwayFromZeroOnTheDecimalValue) {
  const struct {
    double v;
    int decimals;
    bool miles;
    const char* expected;
  } cases[] = {
      {19.0, 2, false, "19,00"},
      {1234567.891, 2, true, "1.234.567,89"},
      {1234567.891, 2, false, "1234567,89"},
      {2.5, 0, true, "3"},
      {-2.5, 0, true, "-3"},
      {0.125, 2, true, "0,13"},
      {1.005, 2, true, "1,01"},
      {2.675, 2, true, "2,68"},
      {-0.004, 2, true, "0,00"},
      {999.995, 2, true, "1.000,00"},
      {0.1, 5, true, "0,10000"},
      {1e20, 0, true, "100.000.000.000.000.000.000"},
      {-0.0, 1, true, "0,0"},
      {5e-324, 2, true, "0,00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatoDecimal(c.v, c.decimals, c.miles), QString::fromLatin1(c.expected)) << c.v;
  // Half away from zero on currency: 12.345 gives 12,35. The default adds thousands groups, as
  // -1.234,568 shows.
  EXPECT_EQ(FormatoDecimal(C("12.345"), 2), QStringLiteral("12,35"));
  EXPECT_EQ(FormatoDecimal(C("-1234.56785"), 3), QStringLiteral("-1.234,568"));
  EXPECT_EQ(FormatoDecimal(Currency::max(), 4), QStringLiteral("922.337.203.685.477,5807"));
  // NaN and infinities give these fixed texts instead of digits.
  EXPECT_EQ(FormatoDecimal(std::numeric_limits<double>::quiet_NaN(), 2), QStringLiteral("NAN"));
  EXPECT_EQ(FormatoDecimal(-std::numeric_limits<double>::infinity(), 2), QStringLiteral("-INF"));
}

TEST(Formato, FormatFloatPatterns) {
  // In these patterns ';' separates the positive, negative and zero sections, and ',' turns on
  // thousands groups. '.' marks the decimal place, printed as ',' by default and '.' with
  // SeparadoresXML. '0' forces a digit, '#' prints one only when needed, and quoted text is
  // copied.
  const QString money = QStringLiteral("$ ,0;-$ ,0");
  EXPECT_EQ(FormatFloat(money, 1234567.0), QStringLiteral("$ 1.234.567"));
  EXPECT_EQ(FormatFloat(money, -1234.4), QStringLiteral("-$ 1.234"));
  EXPECT_EQ(FormatFloat(money, 0.0), QStringLiteral("$ 0"));
  EXPECT_EQ(FormatFloat(money, -0.4), QStringLiteral("$ 0"));
  const QString price = QStringLiteral("$ ###,##0.0#");
  EXPECT_EQ(FormatFloat(price, 1234.5), QStringLiteral("$ 1.234,5"));
  EXPECT_EQ(FormatFloat(price, 1234.567), QStringLiteral("$ 1.234,57"));
  EXPECT_EQ(FormatFloat(price, 0.0), QStringLiteral("$ 0,0"));
  EXPECT_EQ(FormatFloat(price, -3.0), QStringLiteral("-$ 3,0"));
  EXPECT_EQ(FormatFloat(QStringLiteral("000.00"), 5.5, SeparadoresXML), QStringLiteral("005.50"));
  EXPECT_EQ(FormatFloat(QStringLiteral("000.00"), 2048.5, SeparadoresXML), QStringLiteral("2048.50"));
  // With no forced digit, zero prints as an empty text, and 0.5 loses its leading zero.
  EXPECT_EQ(FormatFloat(QStringLiteral("#,#"), 0.0), QString());
  EXPECT_EQ(FormatFloat(QStringLiteral("#.##"), 0.5), QStringLiteral(",5"));
  EXPECT_EQ(FormatFloat(QStringLiteral("0 'kg'"), 12.0), QStringLiteral("12 kg"));
  // The section is chosen after rounding: 0.2 rounds to 0 under "0" and takes the zero section,
  // while -0.4 in the money pattern falls back to "$ 0".
  EXPECT_EQ(FormatFloat(QStringLiteral("0;(0);cero"), 0.2), QStringLiteral("cero"));
  EXPECT_EQ(FormatFloat(QStringLiteral("0;(0);cero"), -7.0), QStringLiteral("(7)"));
  EXPECT_EQ(FormatFloat(QStringLiteral(",0.00"), C("-1234.005")), QStringLiteral("-1.234,01"));
}

TEST(Formato, ParsesEsClNumbers) {
  double d = 0;
  // Accepts ',' decimals, surrounding blanks and an exponent. It rejects a '.' decimal, thousands
  // dots, trailing text, overflow to infinity and "inf".
  EXPECT_TRUE(TryParseDecimalCL(u"12,5", d));
  EXPECT_EQ(d, 12.5);
  EXPECT_TRUE(TryParseDecimalCL(u" -3 ", d));
  EXPECT_EQ(d, -3.0);
  EXPECT_TRUE(TryParseDecimalCL(u"1,5E3", d));
  EXPECT_EQ(d, 1500.0);
  for (const char16_t* bad : {u"12.5", u"1.234,5", u"", u"abc", u"12,5x", u",", u"1e999", u"inf"})
    EXPECT_FALSE(TryParseDecimalCL(bad, d)) << QString::fromUtf16(bad).toStdString();
  Currency c;
  EXPECT_TRUE(TryParseCurrencyCL(u"12,5", c));
  EXPECT_EQ(c, C("12.5"));
  // -0,00005 is cut to four decimals, giving the same value as -0.0000. A text of twenty digits
  // does not fit and is refused.
  EXPECT_TRUE(TryParseCurrencyCL(u"-0,00005", c));
  EXPECT_EQ(c, C("-0.0000"));
  EXPECT_FALSE(TryParseCurrencyCL(u"12.5", c));
  EXPECT_FALSE(TryParseCurrencyCL(u"99999999999999999999", c));
}

TEST(Formato, XmlNumbersRoundTripWhateverTheLocale) {
  // A process locale with "," decimals must not leak into XML texts.
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "es_CL.UTF-8");
  QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Chile));

  for (double v : {0.1, -2.5, 1.0 / 3.0, 1e20, 1e-7, 123456789.125, 5e-324, 1.7976931348623157e308, 0.0}) {
    // Gives the shortest text that reads back to the same double, without exponent or comma, so
    // 1e20 and 5e-324 are written out in full digits.
    const QString s = FormatDouble(v);
    EXPECT_FALSE(s.contains(QLatin1Char('e')) || s.contains(QLatin1Char(','))) << s.toStdString();
    double back = 0;
    ASSERT_TRUE(ParseDouble(s, back)) << s.toStdString();
    EXPECT_EQ(back, v) << s.toStdString();
  }
  EXPECT_EQ(FormatDouble(0.1), QStringLiteral("0.1"));
  // With a decimals argument the rounding is half away from zero on the decimal value: 2.675 gives
  // 2.68 and -0.5 gives -1.
  EXPECT_EQ(FormatDouble(2048.5, 2), QStringLiteral("2048.50"));
  EXPECT_EQ(FormatDouble(2.675, 2), QStringLiteral("2.68"));
  EXPECT_EQ(FormatDouble(-0.5, 0), QStringLiteral("-1"));
  EXPECT_EQ(FormatInt64(INT64_MIN), QStringLiteral("-9223372036854775808"));

  double d = 0;
  // Accepts a sign, an exponent and a leading '.'. It rejects blanks, ',' decimals, nan, inf, hex,
  // overflow and a non-ASCII digit.
  EXPECT_TRUE(ParseDouble(u"+1.5e3", d));
  EXPECT_EQ(d, 1500.0);
  EXPECT_TRUE(ParseDouble(u".5", d));
  EXPECT_EQ(d, 0.5);
  for (const char16_t* bad :
       {u"", u" 1", u"1 ", u"1,5", u"nan", u"inf", u"0x10", u"1e", u"+", u"-.", u"1e400", u"١"})
    EXPECT_FALSE(ParseDouble(bad, d)) << QString::fromUtf16(bad).toStdString();

  int64_t n = 0;
  // Accepts the full int64 range and a leading '+'. It rejects one past INT64_MAX, a doubled sign,
  // decimals, blanks and a lone sign.
  EXPECT_TRUE(ParseInt64(u"-9223372036854775808", n));
  EXPECT_EQ(n, INT64_MIN);
  EXPECT_TRUE(ParseInt64(u"+42", n));
  EXPECT_EQ(n, 42);
  for (const char16_t* bad : {u"", u"9223372036854775808", u"+-1", u"1.0", u" 1", u"12a", u"-", u"+"})
    EXPECT_FALSE(ParseInt64(bad, n)) << QString::fromUtf16(bad).toStdString();

  QLocale::setDefault(QLocale::c());
  std::setlocale(LC_ALL, saved.c_str());
}
