// Money: exact text round trips, ties to even on every store, the two peso roundings, and
// overflow that raises instead of wrapping.
#include "base/Currency.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using vorelin::AplicarTasa;
using vorelin::Currency;
using vorelin::ECurrencyFormat;
using vorelin::ECurrencyOverflow;
using vorelin::RedondearMonto;

TEST(Currency, DecimalTextRoundTrip) {
  const char* cases[] = {"0", "1", "-1", "0.0001", "-0.0001", "1234.5", "922337203685477.5807",
                         "-922337203685477.5808", "19.99", "100000000"};
  for (const char* c : cases) {
    EXPECT_EQ(Currency::fromString(std::string_view(c)).toStdString(), c) << c;
  }
  EXPECT_EQ(Currency::fromString(std::string_view("922337203685477.5807")).scaled(), INT64_MAX);
  EXPECT_EQ(Currency::fromString(std::string_view("-922337203685477.5808")).scaled(), INT64_MIN);
  EXPECT_EQ(Currency::fromString(std::string_view("12,5"), ',').toStdString(), "12.5");
  EXPECT_EQ(Currency::fromString(std::string_view(".5")).toStdString(), "0.5");
  EXPECT_EQ(Currency::fromString(std::string_view("7.")).toStdString(), "7");
}

TEST(Currency, TiesToEvenAtTheFourthDecimal) {
  struct {
    const char* text;
    double value;
    int64_t scaled;
  } cases[] = {
      {"0.00025", 0.00025, 2},   {"0.00035", 0.00035, 4},   {"-0.00025", -0.00025, -2},
      {"0.00015", 0.00015, 2},   {"1.23456", 1.23456, 12346}, {"0.000251", 0.000251, 3},
      {"2.00005", 2.00005, 20000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Currency::fromString(std::string_view(c.text)).scaled(), c.scaled) << c.text;
  }
  EXPECT_EQ(Currency::fromDouble(0.00025).scaled(), 2);
  EXPECT_EQ(Currency::fromDouble(0.00035).scaled(), 4);
  EXPECT_EQ(Currency::fromDouble(-0.00025).scaled(), -2);
  EXPECT_EQ(Currency::fromDouble(1.5).toString(2).toStdString(), "1.50");
  EXPECT_EQ(Currency::fromScaled(12345).toString(2).toStdString(), "1.23");
  EXPECT_EQ(Currency::fromScaled(12350).toString(2).toStdString(), "1.24");
  EXPECT_EQ(Currency::fromScaled(-5000).toString(0).toStdString(), "0");
  EXPECT_EQ(Currency::fromScaled(15000).toString(0).toStdString(), "2");
}

TEST(Currency, BadTextRaisesFormatError) {
  for (const char* c : {"", "-", "abc", "1.2.3", "1e5", " 1", "1 ", "1.000,5", "--1", "."}) {
    EXPECT_THROW(Currency::fromString(std::string_view(c)), ECurrencyFormat) << c;
  }
  Currency out;
  EXPECT_FALSE(Currency::tryParse(QStringLiteral("x"), out));
  EXPECT_TRUE(Currency::tryParse(QStringLiteral("3.25"), out));
  EXPECT_EQ(out.scaled(), 32500);
}

TEST(Currency, ArithmeticIsExactAndOverflowRaises) {
  const Currency a = Currency::fromString(std::string_view("0.1"));
  Currency sum;
  for (int i = 0; i < 10; ++i) sum += a;
  EXPECT_EQ(sum, Currency::fromInt(1));

  EXPECT_THROW(Currency::max() + Currency::fromScaled(1), ECurrencyOverflow);
  EXPECT_THROW(Currency::min() - Currency::fromScaled(1), ECurrencyOverflow);
  EXPECT_THROW(-Currency::min(), ECurrencyOverflow);
  EXPECT_THROW(Currency::max() * int64_t{2}, ECurrencyOverflow);
  EXPECT_THROW(Currency::max() * Currency::fromInt(2), ECurrencyOverflow);
  EXPECT_THROW(Currency::fromString(std::string_view("922337203685477.5808")), ECurrencyOverflow);
  EXPECT_THROW(Currency::fromDouble(1e300), ECurrencyOverflow);
  EXPECT_THROW(Currency::fromInt(INT64_MAX / 1000), ECurrencyOverflow);

  // 1.2345 × 1.0001 = 1.23462345 → 1.2346; 1 ÷ 3 = 0.3333; 2 ÷ 3 = 0.6667.
  EXPECT_EQ((Currency::fromScaled(12345) * Currency::fromScaled(10001)).scaled(), 12346);
  EXPECT_EQ((Currency::fromInt(1) / Currency::fromInt(3)).scaled(), 3333);
  EXPECT_EQ((Currency::fromInt(2) / Currency::fromInt(3)).scaled(), 6667);
  EXPECT_EQ(Currency::fromInt(100000).divDouble(1.19).scaled(), 840336134);  // 84033.6134
}

TEST(Currency, PesoRoundings) {
  struct {
    double x;
    int64_t pesos;
  } cases[] = {{0.5, 1}, {-0.5, -1}, {-0.4, 0}, {2.4999, 2}, {2.5, 3}, {-2.5, -3}, {0.0, 0}, {190.95, 191}};
  for (const auto& c : cases) EXPECT_EQ(RedondearMonto(c.x), c.pesos) << c.x;
  EXPECT_THROW(RedondearMonto(1e19), ECurrencyOverflow);
  EXPECT_THROW(RedondearMonto(-1e19), ECurrencyOverflow);

  EXPECT_EQ(AplicarTasa(Currency::fromInt(1000), 19), 190);
  EXPECT_EQ(AplicarTasa(Currency::fromInt(1005), 19), 191);
  EXPECT_EQ(AplicarTasa(Currency::fromInt(76471), 19), 14529);
  EXPECT_EQ(AplicarTasa(Currency::fromInt(-1005), 19), -191);
  EXPECT_EQ(AplicarTasa(Currency(), 19), 0);
}

// A double becomes money as the number its shortest text writes: exact at every magnitude,
// with decimal ties rounding to even, where scaling in double rounded twice.
TEST(Currency, FromDoubleReadsTheShortestTextExactly) {
  struct {
    double value;
    int64_t scaled;
  } cases[] = {
      {100000124270.57954, 1000001242705795},    // scaling in double gave ...796
      {-100000135351.03246, -1000001353510325},  // and ...324
      {10000960494.10995, 100009604941100},      // a tie at the fifth decimal: to even
      {1406317.41825, 14063174182},              // a tie that the product in double lost
      {922337203685477.5, INT64_MAX - 807},      // the largest half that fits
      {0.1, 1000},
      {-0.0, 0},
      {0.00005, 0},               // tie to even
      {0.00015, 2},               // tie to even
      {0.000050000000000001, 1},  // just above the tie
      {5e-324, 0},                // the smallest double
      {123456789.1234, 1234567891234},
  };
  for (const auto& c : cases) EXPECT_EQ(Currency::fromDouble(c.value).scaled(), c.scaled) << c.value;
  for (double bad : {922337203685477.6, -922337203685477.7, 1e15, -1e300})
    EXPECT_THROW(Currency::fromDouble(bad), ECurrencyOverflow) << bad;
  EXPECT_THROW(Currency::fromDouble(std::numeric_limits<double>::quiet_NaN()), ECurrencyOverflow);
  EXPECT_THROW(Currency::fromDouble(std::numeric_limits<double>::infinity()), ECurrencyOverflow);
}

// Halves away from zero, exactly: no value near a half moves by adding 0.5 first, integers
// beyond 2^52 stay as they are, and money rounds on its scaled integer.
TEST(Currency, PesoRoundingIsExactAtTheEdges) {
  struct {
    double x;
    int64_t pesos;
  } doubles[] = {
      {0.49999999999999994, 0},  // x + 0.5 rounds up to 1 in double
      {-0.49999999999999994, 0},
      {4503599627370497.0, 4503599627370497},  // 2^52 + 1: x + 0.5 moves to the even neighbour
      {-4503599627370497.0, -4503599627370497},
      {-4503599627370495.5, -4503599627370496},      // the last halves below 2^52, away from zero
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
      {-9223372036854775808.0, INT64_MIN},
      {1.5, 2},
      {-1.5, -2},
  };
  for (const auto& c : doubles) EXPECT_EQ(RedondearMonto(c.x), c.pesos) << c.x;
  for (double bad : {9223372036854775808.0, -9223372036854777856.0, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(RedondearMonto(bad), ECurrencyOverflow) << bad;

  struct {
    const char* money;
    int64_t pesos;
  } money[] = {
      {"2.5", 3},
      {"-2.5", -3},
      {"2.4999", 2},
      {"-2.4999", -2},
      {"0.5", 1},
      {"-0.5", -1},
      {"900000000000000.4999", 900000000000000},  // as a double this is .5 and rounds up
      {"-900000000000000.4999", -900000000000000},
      {"922337203685477.5807", 922337203685478},  // the largest money value
      {"-922337203685477.5808", -922337203685478},
  };
  for (const auto& c : money)
    EXPECT_EQ(RedondearMonto(Currency::fromString(std::string_view(c.money))), c.pesos) << c.money;
}
