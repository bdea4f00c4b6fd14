// Tax identifier: parsing of free text, the check digit, both text forms, and the empty and
// failed states.
#include "core/RUT.h"
#include "core/VorelinTypes.h"

#include <QLocale>

#include <gtest/gtest.h>

using vorelin::EConvertError;
using vorelin::TRUT;

namespace {

// One row per input text. A rut of -1 with an empty digit marks a text that does not parse, and
// such a row expects "-1-" in both text forms: the number, a hyphen and an empty digit.
struct ParseCase {
  const char* text;
  int32_t rut;     // RutAsInteger
  const char* dv;  // check digit kept
  bool valid;
  const char* asString;
  const char* asStringDTE;
};

}  // namespace

// Parsing and validity are separate. "60.803.000-1" keeps its number and digit but is not valid.
// "0-0" parses to 0, yet it shows as "-0" in the display form while the DTE form gives "0-0".
TEST(TRUT, ParsesTheTextsUsersAndFilesGive) {
  const ParseCase cases[] = {
      {"60.803.000-K", 60803000, "K", true, "60.803.000-K", "60803000-K"},
      {"60803000-K", 60803000, "K", true, "60.803.000-K", "60803000-K"},
      {"  60803000 -  K  ", 60803000, "K", true, "60.803.000-K", "60803000-K"},
      {"60.803.000-K\t", 60803000, "K", true, "60.803.000-K", "60803000-K"},
      {"60803000-k", 60803000, "K", true, "60.803.000-K", "60803000-K"},
      {"66666666-k", 66666666, "K", false, "66.666.666-K", "66666666-K"},
      {"66.666.666-6", 66666666, "6", true, "66.666.666-6", "66666666-6"},
      {"60.803.000-1", 60803000, "1", false, "60.803.000-1", "60803000-1"},
      {"1-9", 1, "9", true, "1-9", "1-9"},
      {"11.111.111-1", 11111111, "1", true, "11.111.111-1", "11111111-1"},
      // Nine digits parse and validate although the integer range stops at eight.
      {"123456789-2", 123456789, "2", true, "123.456.789-2", "123456789-2"},
      {"0-0", 0, "0", false, "-0", "0-0"},
      // Texts that do not parse.
      {"60803000", -1, "", false, "-1-", "-1-"},
      {"60803000K", -1, "", false, "-1-", "-1-"},
      {"1234567890-1", -1, "", false, "-1-", "-1-"},
      {"", -1, "", false, "-1-", "-1-"},
      {"   ", -1, "", false, "-1-", "-1-"},
      {"60.803.000-X", -1, "", false, "-1-", "-1-"},
      {"60,803,000-K", -1, "", false, "-1-", "-1-"},
      {"-5-K", -1, "", false, "-1-", "-1-"},
      {"60.803.000-K-K", -1, "", false, "-1-", "-1-"},
      {"６０８０３０００-K", -1, "", false, "-1-", "-1-"},  // full-width digits are not digits
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    // One row feeds seven checks, so SCOPED_TRACE prints the input with any failure inside the
    // loop.
    SCOPED_TRACE(c.text);
    // The object and the static helpers RutAsInteger and IsRUT must agree on every row, so parsing
    // and validation follow one rule whichever entry point a caller uses.
    const TRUT r(text);
    EXPECT_EQ(r.rut(), c.rut);
    EXPECT_EQ(TRUT::RutAsInteger(text), c.rut);
    EXPECT_EQ(r.DV(), QString::fromLatin1(c.dv));
    EXPECT_EQ(r.Valid(), c.valid);
    EXPECT_EQ(TRUT::IsRUT(text), c.valid);
    EXPECT_EQ(r.AsString(), QString::fromLatin1(c.asString));
    EXPECT_EQ(r.AsStringDTE(), QString::fromLatin1(c.asStringDTE));
  }
}

TEST(TRUT, CheckDigitModulo11) {
  const struct {
    int32_t n;
    const char* dv;
  } cases[] = {{60803000, "K"}, {66666666, "6"}, {11111111, "1"}, {1, "9"},        {0, "0"},
               {76086428, "5"}, {96790240, "3"}, {99999999, "9"}, {12345678, "5"}, {10, "8"}};
  for (const auto& c : cases) {
    // The value is set through SetAsInteger on a default object, which accepts 0 and gives "0",
    // whereas the int constructor turns 0 into the empty identifier. Worked digit for 10: take the
    // digits from the right times 2, 3, …, so 0·2 + 1·3 = 3, and 11 − 3 = 8 gives "8". A result of
    // 11 gives "0" and a result of 10 gives "K".
    TRUT r;
    r.SetAsInteger(c.n);
    EXPECT_EQ(r.DigitoValidador(), QString::fromLatin1(c.dv)) << c.n;
    EXPECT_EQ(r.DV(), QString::fromLatin1(c.dv)) << c.n;
  }
  // Every digit the modulo can give is reachable, and the parsed form agrees with it.
  for (int32_t n = 1000000; n < 1000200; ++n) {
    // The 200 numbers from 1000000 are built by the int constructor, and each must survive a round
    // trip through both text forms.
    const TRUT r(n);
    // ASSERT stops at the first invalid number instead of reporting up to 200 failures.
    ASSERT_TRUE(r.Valid()) << n;
    EXPECT_TRUE(TRUT::IsRUT(r.AsString()));
    EXPECT_TRUE(TRUT::IsRUT(r.AsStringDTE()));
    EXPECT_EQ(TRUT::RutAsInteger(r.AsString()), n);
  }
}

TEST(TRUT, NumbersOutsideTheRangeGiveTheEmptyIdentifier) {
  // The int constructor accepts only 1 to 99999999. Zero, negatives and nine digits all yield rut
  // 0 with no digit, shown as "-" and "0-".
  for (int32_t n : {0, 100000000, -1, -60803000, INT32_MAX, INT32_MIN}) {
    const TRUT r(n);
    EXPECT_EQ(r.rut(), 0) << n;
    EXPECT_TRUE(r.DV().isEmpty()) << n;
    EXPECT_FALSE(r.Valid()) << n;
    EXPECT_EQ(r.AsString(), QStringLiteral("-")) << n;
    EXPECT_EQ(r.AsStringDTE(), QStringLiteral("0-")) << n;
    EXPECT_EQ(TRUT::RutAsString(n), QStringLiteral("-")) << n;
    EXPECT_EQ(TRUT::RutAsStringFormatoDTE(n), QStringLiteral("0-")) << n;
  }
  // The static formatter keeps the same range, so 123456789 prints "-" even though SetAsInteger
  // and the text parser both accept it.
  EXPECT_EQ(TRUT::RutAsString(123456789), QStringLiteral("-"));
  EXPECT_EQ(TRUT::RutAsString(60803000), QStringLiteral("60.803.000-K"));
  EXPECT_EQ(TRUT::RutAsStringFormatoDTE(60803000), QStringLiteral("60803000-K"));
  EXPECT_EQ(TRUT::RutAsString(1), QStringLiteral("1-9"));
  // Trace for 1000: 0·2 + 0·3 + 0·4 + 1·5 = 5, and 11 − 5 = 6, hence "1.000-6".
  EXPECT_EQ(TRUT::RutAsString(1000), QStringLiteral("1.000-6"));
  EXPECT_TRUE(TRUT::IsRUT(1));
  EXPECT_TRUE(TRUT::IsRUT(99999999));
  EXPECT_FALSE(TRUT::IsRUT(100000000));
  EXPECT_FALSE(TRUT::IsRUT(0));
}

TEST(TRUT, AsIntegerSetterHasNoRangeTest) {
  TRUT r;
  r.SetAsInteger(11111111);
  EXPECT_EQ(r.AsInteger(), 11111111);
  EXPECT_EQ(r.DV(), QStringLiteral("1"));
  EXPECT_TRUE(r.Valid());

  // The setter has no upper bound, so nine digits get digit 2 and are grouped into three
  // dot-separated blocks.
  r.SetAsInteger(123456789);
  EXPECT_EQ(r.AsInteger(), 123456789);
  EXPECT_EQ(r.DV(), QStringLiteral("2"));
  EXPECT_TRUE(r.Valid());
  EXPECT_EQ(r.AsString(), QStringLiteral("123.456.789-2"));

  // A negative number has no check digit: the setter raises and the object keeps its value.
  EXPECT_THROW(r.SetAsInteger(-5), EConvertError);
  EXPECT_EQ(r.AsInteger(), 123456789);
}

TEST(TRUT, CheckDigitOfAFailedParseRaisesButValidDoesNot) {
  const TRUT r(QStringLiteral("basura"));
  EXPECT_EQ(r.rut(), -1);
  EXPECT_FALSE(r.Valid());
  // Valid reports false for the -1 left by a failed parse, but asking for the digit itself throws
  // EConvertError.
  EXPECT_THROW((void)r.DigitoValidador(), EConvertError);
}

TEST(TRUT, EveryPatternCompiles) {
  // Both patterns are returned by reference. A QRegularExpression does not throw on a bad pattern,
  // so isValid and errorString are the way to catch one.
  for (const QRegularExpression* re : {&TRUT::PatronValido(), &TRUT::PatronLimpieza()}) {
    EXPECT_TRUE(re->isValid()) << re->pattern().toStdString() << ": " << re->errorString().toStdString();
  }
  // The cleaning pattern keeps digits, the hyphen and K/k, and drops everything else.
  QString s = QStringLiteral(" 6.0-K k\tx:9 ");
  // remove deletes every match, so the dot, the blanks, the tab, the x and the colon go: " 6.0-K
  // k\tx:9 " becomes "60-Kk9".
  s.remove(TRUT::PatronLimpieza());
  EXPECT_EQ(s, QStringLiteral("60-Kk9"));
}

TEST(TRUT, DisplayFormIgnoresTheProcessLocale) {
  // A default QLocale copies the current default, and it is put back at the end so later tests see
  // the locale they started with. Under US English, grouping by locale would use commas.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(TRUT(60803000).AsString(), QStringLiteral("60.803.000-K"));
  QLocale::setDefault(saved);
}
