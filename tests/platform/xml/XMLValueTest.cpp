// Value conversions of the node layer, under a process locale whose decimal separator is ",".
#include "platform/xml/XMLErrors.h"
#include "platform/xml/XMLValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

using namespace vorelin;

namespace {

// Switches the whole process to a locale whose decimal point is a comma, so any conversion that
// relied on C locale parsing would misread "1.5". The ASSERTs make the test fail, rather than pass
// without effect, when that locale is missing.
class XMLValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The returned name is copied into a std::string because the next setlocale call may overwrite
    // the buffer it points to.
    FSaved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "es_CL.UTF-8"), nullptr) << "es_CL.UTF-8 is not installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  void TearDown() override { std::setlocale(LC_ALL, FSaved.c_str()); }
  std::string FSaved;
};

TEST_F(XMLValueTest, DoublesIgnoreTheProcessLocale) {
  EXPECT_EQ(xmlvalue::ToDouble(QStringLiteral(" 1.5 ")), 1.5);
  EXPECT_EQ(xmlvalue::ToDouble(QStringLiteral("   ")), 0.0);
  EXPECT_EQ(xmlvalue::ToDouble(QStringLiteral("2.5e3")), 2500.0);
  EXPECT_TRUE(std::isnan(xmlvalue::ToDouble(QStringLiteral("nan"))));
  EXPECT_EQ(xmlvalue::ToDouble(QStringLiteral("-Inf")), -INFINITY);
  try {
    xmlvalue::ToDouble(QStringLiteral("1,5"));
    FAIL() << "1,5 was read";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("'1,5' is not a valid floating point value"));
  }
  EXPECT_EQ(xmlvalue::FromDouble(1.5), QStringLiteral("1.5"));
  // 0.1 + 0.2 is 0.30000000000000004 as a double, yet "0.3" is expected, so FromDouble writes
  // fewer significant digits than a full round trip would need.
  EXPECT_EQ(xmlvalue::FromDouble(0.1 + 0.2), QStringLiteral("0.3"));
  // Large values are written out in full, with no exponent.
  EXPECT_EQ(xmlvalue::FromDouble(1e20), QStringLiteral("100000000000000000000"));
  EXPECT_EQ(xmlvalue::FromDouble(NAN), QStringLiteral("NaN"));
  EXPECT_EQ(xmlvalue::FromDouble(-INFINITY), QStringLiteral("-INF"));
}

TEST_F(XMLValueTest, IntegersRoundFractionsToEvenAndRefuseOtherText) {
  // Halves round to the even neighbour: 12.5 gives 12, 13.5 gives 14 and -2.5 gives -2.
  EXPECT_EQ(xmlvalue::ToInt64("12.5", false), 12);
  EXPECT_EQ(xmlvalue::ToInt64("13.5", false), 14);
  EXPECT_EQ(xmlvalue::ToInt64("-2.5", false), -2);
  EXPECT_EQ(xmlvalue::ToInt64("1e3", false), 1000);
  // INT64_MIN is read even though its magnitude exceeds INT64_MAX.
  EXPECT_EQ(xmlvalue::ToInt64("-9223372036854775808", false), INT64_MIN);
  EXPECT_EQ(xmlvalue::ToInt64("TRUE", false), 1);
  EXPECT_EQ(xmlvalue::ToInt64("fAlSe", false), 0);
  EXPECT_THROW(xmlvalue::ToInt64("1,5", false), EVariantTypeCastError);  // no locale separators
  EXPECT_THROW(xmlvalue::ToInt64("1.234.567", false), EVariantTypeCastError);
  EXPECT_THROW(xmlvalue::ToInt64("0x10", false), EVariantTypeCastError);
  EXPECT_THROW(xmlvalue::ToInt64("99999999999999999999", false), EVariantOverflowError);
  // 1e10 fits in 64 bits but is larger than 2147483647, so only the 32-bit conversion overflows.
  EXPECT_THROW(xmlvalue::ToInt32("1e10", false), EVariantOverflowError);
  EXPECT_EQ(xmlvalue::FromInt64(-42), QStringLiteral("-42"));
  EXPECT_EQ(xmlvalue::FromUInt32(4294967295u), QStringLiteral("4294967295"));
}

}  // namespace
