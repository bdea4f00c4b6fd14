// Spanish cardinals of whole amounts, long scale, over the whole 64-bit range.
#include "misc/NumeroEnPalabras.h"

#include <gtest/gtest.h>

#include <cstdint>

using vorelin::TNumeroEnPalabras;

namespace {
// Forwards the signed 64-bit amount unchanged to the static TNumeroEnPalabras::NumeroEnPalabras,
// so each case reads as words(n).
QString words(int64_t n) {
  return TNumeroEnPalabras::NumeroEnPalabras(n);
}
}  // namespace

// The table covers cien against ciento, the y between tens and units from treinta up, the
// shortened veintiún and un before mil, millón and millones, singular against plural units, and
// menos for negative amounts.
TEST(NumeroEnPalabras, NamesTheAmounts) {
  const struct {
    int64_t n;
    const char* expected;
  } cases[] = {
      {0, "cero"},
      {1, "uno"},
      {15, "quince"},
      {16, "dieciséis"},
      {21, "veintiuno"},
      {22, "veintidós"},
      {29, "veintinueve"},
      {30, "treinta"},
      {31, "treinta y uno"},
      {99, "noventa y nueve"},
      {100, "cien"},
      {101, "ciento uno"},
      {115, "ciento quince"},
      {145, "ciento cuarenta y cinco"},
      {230, "doscientos treinta"},
      {500, "quinientos"},
      {999, "novecientos noventa y nueve"},
      {1000, "mil"},
      {1001, "mil uno"},
      {2021, "dos mil veintiuno"},
      {21000, "veintiún mil"},
      {31000, "treinta y un mil"},
      {101000, "ciento un mil"},
      {121000, "ciento veintiún mil"},
      {100000, "cien mil"},
      {1000000, "un millón"},
      {1000001, "un millón uno"},
      {1001000, "un millón mil"},
      {1500000, "un millón quinientos mil"},
      {2000000, "dos millones"},
      {21000000, "veintiún millones"},
      {5000007, "cinco millones siete"},
      {19990119, "diecinueve millones novecientos noventa mil ciento diecinueve"},
      {1000000000, "mil millones"},
      {2000000000, "dos mil millones"},
      // A thousands group of millions or billions shares the unit's name with the group below.
      {1500000000, "mil quinientos millones"},
      {2500000000, "dos mil quinientos millones"},
      {1001000000, "mil un millones"},
      {1021000000, "mil veintiún millones"},
      {1000000001, "mil millones uno"},
      {21000000000, "veintiún mil millones"},
      {999999999999,
       "novecientos noventa y nueve mil novecientos noventa y nueve millones "
       "novecientos noventa y nueve mil novecientos noventa y nueve"},
      {2000001000000, "dos billones un millón"},
      {1500000000000000, "mil quinientos billones"},
      {1000000000000, "un billón"},
      {2000000000000, "dos billones"},
      {1000000000000000, "mil billones"},
      {1000000000000000000, "un trillón"},
      {2000000000000000001, "dos trillones uno"},
      {-5, "menos cinco"},
      {-1000000, "menos un millón"},
  };
  // Streaming c.n puts the failing amount into the gtest message, because otherwise the message
  // shows only the two strings.
  for (const auto& c : cases) EXPECT_EQ(words(c.n), QString::fromUtf8(c.expected)) << c.n;
}

// INT64_MAX is 9223372036854775807, which the long scale splits into 9 trillones, 223372 billones,
// 036854 millones and 775807.
TEST(NumeroEnPalabras, Int64Extremes) {
  const QString max = QString::fromUtf8(
      "nueve trillones doscientos veintitrés mil trescientos setenta y dos billones "
      "treinta y seis mil ochocientos cincuenta y cuatro millones setecientos setenta y cinco mil "
      "ochocientos siete");
  EXPECT_EQ(words(INT64_MAX), max);
  // The minimum's magnitude does not fit in 64 signed bits; it is named all the same.
  const QString min = QString::fromUtf8(
      "menos nueve trillones doscientos veintitrés mil trescientos setenta y dos billones "
      "treinta y seis mil ochocientos cincuenta y cuatro millones setecientos setenta y cinco mil "
      "ochocientos ocho");
  // INT64_MIN is one larger in magnitude than INT64_MAX, so its words end in ocho where the
  // maximum's end in siete.
  EXPECT_EQ(words(INT64_MIN), min);
  // INT64_MIN + 1 equals -INT64_MAX, so its words must be the maximum's words with menos put in
  // front.
  EXPECT_EQ(words(INT64_MIN + 1), QStringLiteral("menos ") + max);
}

// Each amount has zero groups between named groups, for example 1000001000 reads mil millones mil
// with an empty group in the middle, so skipping a zero group must leave no doubled or stray
// blank.
TEST(NumeroEnPalabras, NeverDoubleBlanks) {
  for (int64_t n : {int64_t(1000001000), int64_t(7000000000000007), int64_t(1000000000001000000),
                    int64_t(1001001001001001001)}) {
    const QString w = words(n);
    EXPECT_FALSE(w.contains(QStringLiteral("  "))) << w.toStdString();
    // trimmed() strips whitespace at both ends, so this equality means the words neither start nor
    // end with a blank.
    EXPECT_EQ(w, w.trimmed());
  }
}
