// Decimal and currency texts, rounding and limits.

#include "model/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "support/wide_string.h"

namespace vldb {
namespace {

// Checks the conversions between scaled decimals and texts, currency counts, doubles and 64-bit
// integers. The tests run tables of literal inputs through the library and compare printed text,
// so a mismatch reads as a number rather than as raw members. The helpers carry that path: one
// prints a decimal, one goes from text to decimal and back to text, and one builds the decimals
// that later tests feed to a conversion. The tests share no state and can run in any order.
std::string text(const DbDecimal& d) {
  std::u16string t;
  if (!decimalToText(d, &t)) return "<invalid>";
  return utf8FromWide(t);
}

// The decimal of a text, printed; "<fail>" when it does not parse.
std::string parsed(const char* input) {
  DbDecimal d;
  if (!decimalFromText(wideFromUtf8(input), &d)) return "<fail>";
  // A successful parse has to leave the tag in reserved and a scale within the limit, whatever the
  // text was, so each row of the parsing table that is accepted passes through these two checks as
  // well.
  EXPECT_EQ(d.reserved, DbDecimal_Tag);
  EXPECT_LE(d.scale, kMaxDecimalScale);
  return text(d);
}

DbDecimal decimal(const char* input) {
  // Value-initialized, so the returned decimal has defined contents even when the text does not
  // parse; EXPECT_TRUE then records the failure and the calling test goes on.
  DbDecimal d{};
  EXPECT_TRUE(decimalFromText(wideFromUtf8(input), &d)) << input;
  return d;
}

TEST(DecimalTest, ParsesAndPrintsTexts) {
  // Accepted texts come back in one canonical form: "1.50" loses its trailing zero, "-0" its sign
  // and "1,234,567.25" its commas. Ties go to the even digit: 1.5 and 2.5 units of the 28th place
  // both give 2, while 2.50001 units give 3. Digits are dropped until the rest fits 96 bits:
  // 7922816251426433759354395033.56 rounded to one place would need 79228162514264337593543950336,
  // one more than the maximum, so it is rounded to a whole number ending in 034.
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"000.000", "0"},
      {"1.50", "1.5"},
      {"-1.5", "-1.5"},
      {" +12 ", "12"},
      {"\t-7\n", "-7"},
      {"1,234,567.25", "1234567.25"},
      {".5", "0.5"},
      {"5.", "5"},
      {"-0.001", "-0.001"},
      {"1e3", "1000"},
      {"1.5E-2", "0.015"},
      {"2.5e+1", "25"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"7.9228162514264337593543950335e28", "79228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"1234567890.123456789012345678", "1234567890.123456789012345678"},
      // Beyond 28 places, or more digits than 96 bits hold: half to even.
      {"0.00000000000000000000000000005", "0"},
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
      {"0.00000000000000000000000000025", "0.0000000000000000000000000002"},
      {"0.000000000000000000000000000250001", "0.0000000000000000000000000003"},
      {"1.00000000000000000000000000005", "1"},
      {"0.99999999999999999999999999999", "1"},
      {"1e-40", "0"},
      {"7922816251426433759354395033.56", "7922816251426433759354395034"},
      {"3.1415926535897932384626433832795", "3.1415926535897932384626433833"},
      // Too large, and not numbers.
      {"79228162514264337593543950336", "<fail>"},
      {"1e29", "<fail>"},
      {"1e1000000000000", "<fail>"},
      {"", "<fail>"},
      {" ", "<fail>"},
      {".", "<fail>"},
      {"abc", "<fail>"},
      {"1.2.3", "<fail>"},
      {"1e", "<fail>"},
      {"--1", "<fail>"},
      {"1-", "<fail>"},
      {",1", "<fail>"},
      {"1,", "<fail>"},
      {"1,.5", "<fail>"},
      {"$1", "<fail>"},
      {"(1)", "<fail>"},
      {"1 2", "<fail>"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(DecimalTest, PrintsEveryScaleAndRefusesInvalidOnes) {
  // Only the scale changes in the loop, so the digits 12345 stay and the point moves left: scale 3
  // gives -12.345, and scale 5, with as many places as digits, needs a zero before the point.
  DbDecimal d = decimalFromInteger(-12345);
  const char* expected[] = {"-12345", "-1234.5", "-123.45", "-12.345", "-1.2345", "-0.12345"};
  for (int scale = 0; scale < 6; ++scale) {
    d.scale = static_cast<std::uint8_t>(scale);
    EXPECT_EQ(text(d), expected[scale]);
  }
  // The largest scale accepted: 28 places, of which the five digits fill the last and 23 zeros the
  // rest.
  d.scale = 28;
  EXPECT_EQ(text(d), "-0.0000000000000000000000012345");
  // One past the limit. The printer returns false, which text() shows as "<invalid>", and the
  // integer part, currency and double conversions below must refuse the same decimal instead of
  // computing with it.
  d.scale = 29;
  EXPECT_EQ(text(d), "<invalid>");
  DbDecimal out;
  EXPECT_FALSE(decimalIntegerPart(d, &out));
  std::int64_t cy;
  EXPECT_FALSE(currencyFromDecimal(d, &cy));
  double r;
  EXPECT_FALSE(decimalToDouble(d, &r));
}

TEST(DecimalTest, CurrencyTexts) {
  struct Case {
    // Counted in ten-thousandths: 12345 stands for 1.2345 and 15000 for 1.5, printed without
    // trailing zeros.
    std::int64_t currency;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {1, "0.0001"},
      {12345, "1.2345"},
      {15000, "1.5"},
      {-10000, "-1"},
      {-5000, "-0.5"},
      {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
      {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8FromWide(currencyToText(c.currency)), c.expected) << c.currency;
    // Printing and parsing back must return the same count. The minimum is the hard row, since its
    // magnitude 9223372036854775808 is one more than a positive int64 can hold.
    std::int64_t back = 0;
    EXPECT_TRUE(currencyFromText(currencyToText(c.currency), &back));
    EXPECT_EQ(back, c.currency);
  }
}

TEST(DecimalTest, CurrencyFromTextRoundsHalfToEven) {
  // Places beyond the fourth are rounded half to even: 1.23455 is 12345.5 units and goes to 12346,
  // 1.23445 is 12344.5 units and goes to 12344, and 1.234450001 lies past the tie and goes to
  // 12345. The range is judged after rounding, so 922337203685477.58074 still gives the maximum.
  struct Case {
    const char* input;
    bool ok;
    std::int64_t expected;
  } cases[] = {
      {"1.2345", true, 12345},
      {"1.23455", true, 12346},
      {"1.23445", true, 12344},
      {"1.234450001", true, 12345},
      {"-1.23455", true, -12346},
      {"0.00005", true, 0},
      {"0.00015", true, 2},
      {"922337203685477.5807", true, std::numeric_limits<std::int64_t>::max()},
      {"922337203685477.58074", true, std::numeric_limits<std::int64_t>::max()},
      {"922337203685477.5808", false, 0},
      {"-922337203685477.5808", true, std::numeric_limits<std::int64_t>::min()},
      {"-922337203685477.5809", false, 0},
      {"1e20", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    // The 7 is a marker: a refused text has to leave the out value as it was, which the second
    // expectation checks for rows whose ok is false.
    std::int64_t cy = 7;
    EXPECT_EQ(currencyFromText(wideFromUtf8(c.input), &cy), c.ok) << c.input;
    EXPECT_EQ(cy, c.ok ? c.expected : 7) << c.input;
  }
}

TEST(DecimalTest, CurrencyFromDecimalScalesAndRounds) {
  // Scaling multiplies by 10000, then rounds half to even: 0.00025 is 2.5 units and gives 2,
  // 0.00035 is 3.5 units and gives 4. The last two rows are valid decimals whose count would not
  // fit 64 bits.
  struct Case {
    const char* input;
    bool ok;
    std::int64_t expected;
  } cases[] = {
      {"0", true, 0},
      {"7", true, 70000},
      {"-7.5", true, -75000},
      {"0.00025", true, 2},
      {"0.00035", true, 4},
      {"-0.00035", true, -4},
      {"0.0000000000000000000000000001", true, 0},
      {"79228162514264337593543950335", false, 0},
      {"922337203685478", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t cy = 7;
    EXPECT_EQ(currencyFromDecimal(decimal(c.input), &cy), c.ok) << c.input;
    if (c.ok) {
      EXPECT_EQ(cy, c.expected) << c.input;
    }
  }
  // The exact decimal of a currency, and back.
  const DbDecimal d = decimalFromCurrency(-12345);
  // Scale 4 matches the currency's unit, so the count -12345 becomes the digits without any
  // rounding.
  EXPECT_EQ(d.scale, 4);
  EXPECT_EQ(text(d), "-1.2345");
}

TEST(DecimalTest, FromDoubleKeepsFifteenDigits) {
  // Fifteen significant digits are kept, which hides binary noise: 0.1 + 0.2 is slightly more than
  // 0.3 and still prints "0.3". A sixteen-digit integer loses its last digit to the same rule, and
  // 1e-29 is less than half of the smallest place and becomes 0.
  struct Case {
    double input;
    const char* expected;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {-2.0 / 3, "-0.666666666666667"},
      {123456.789, "123456.789"},
      {-2.5, "-2.5"},
      {1e28, "10000000000000000000000000000"},
      {7.9e28, "79000000000000000000000000000"},
      {1.5e-27, "0.0000000000000000000000000015"},
      {1e-29, "0"},
      {9007199254740993.0, "9007199254740990"},
  };
  for (const Case& c : cases) {
    DbDecimal d;
    ASSERT_TRUE(decimalFromDouble(c.input, &d)) << c.input;
    EXPECT_EQ(text(d), c.expected) << c.input;
  }
  DbDecimal d;
  // The first value is the double 2^96, one more than the largest decimal. Rounded to fifteen
  // digits it would be 7.92281625142643e28 and fit, so the refusal has to come from the double
  // itself and not from its rounded digits.
  for (double bad : {7.9228162514264338e28, -8e28, HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    EXPECT_FALSE(decimalFromDouble(bad, &d)) << bad;
  }
}

TEST(DecimalTest, ToDoubleIsTheNearestDouble) {
  struct Case {
    const char* input;
    double expected;
  } cases[] = {
      {"0", 0.0},
      {"0.1", 0.1},
      {"-2.5", -2.5},
      {"1234567890.123456789012345678", 1234567890.1234567},
      {"79228162514264337593543950335", 7.922816251426434e28},
      {"0.0000000000000000000000000001", 1e-28},
  };
  for (const Case& c : cases) {
    double r = 7;
    ASSERT_TRUE(decimalToDouble(decimal(c.input), &r)) << c.input;
    // An exact comparison without tolerance: a result one unit in the last place away from the
    // nearest double fails.
    EXPECT_EQ(r, c.expected) << c.input;
  }
}

TEST(DecimalTest, IntegerPartRoundsTowardsMinusInfinity) {
  // The rounding is a floor, not a truncation: -2.5 gives -3, and even the smallest negative
  // decimal gives -1. Taking the floor first is also why 9223372036854775807.9 still fits an
  // int64.
  struct Case {
    const char* input;
    const char* expected;
    bool fitsInt64;
    std::int64_t asInt64;
  } cases[] = {
      {"2.5", "2", true, 2},
      {"-2.5", "-3", true, -3},
      {"-2", "-2", true, -2},
      {"-0.1", "-1", true, -1},
      {"0.9", "0", true, 0},
      {"-0.0000000000000000000000000001", "-1", true, -1},
      {"9223372036854775807.9", "9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", "9223372036854775808", false, 0},
      {"-9223372036854775808", "-9223372036854775808", false, 0},
      {"79228162514264337593543950335", "79228162514264337593543950335", false, 0},
      {"-7922816251426433759354395033.5", "-7922816251426433759354395034", false, 0},
  };
  for (const Case& c : cases) {
    DbDecimal out;
    ASSERT_TRUE(decimalIntegerPart(decimal(c.input), &out)) << c.input;
    EXPECT_EQ(out.scale, 0);
    EXPECT_EQ(text(out), c.expected) << c.input;
    std::int64_t v = 7;
    EXPECT_EQ(decimalToInt64(decimal(c.input), &v), c.fitsInt64) << c.input;
    if (c.fitsInt64) {
      EXPECT_EQ(v, c.asInt64) << c.input;
    }
  }
}

TEST(DecimalTest, IntegersBecomeExactDecimals) {
  // The minimum has the magnitude 2^63, which a plain negation in int64 could not hold.
  EXPECT_EQ(text(decimalFromInteger(std::numeric_limits<std::int64_t>::min())),
            "-9223372036854775808");
  EXPECT_EQ(text(decimalFromUnsigned(std::numeric_limits<std::uint64_t>::max())),
            "18446744073709551615");
  const DbDecimal zero = zeroDecimal();
  EXPECT_EQ(zero.reserved, DbDecimal_Tag);
  EXPECT_EQ(zero.sign, 0);
  EXPECT_EQ(zero.scale, 0);
  EXPECT_EQ(zero.high, 0u);
  EXPECT_EQ(zero.low, 0u);
}

}  // namespace
}  // namespace vldb
