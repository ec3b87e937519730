// Our decimal and currency conversions against the platform's automation
// library, on one table of inputs per conversion.
//
// decimal.cc is our own portable implementation of what the automation
// conversions do on Windows; this program runs both side by side (on Windows
// or under Wine) and fails where a case is expected to agree and does not.
// Cases known to differ name the reason and print both answers instead:
//
// - Texts: ours accept only the neutral form (optional sign, digits, ',' as
//   grouping, '.' as point, an exponent). The platform's parser also takes
//   the user locale's symbols, currency signs, parentheses, trailing signs
//   and hexadecimal forms; such texts are not in the table.
// - Decimals to doubles: ours give the nearest double; the platform divides
//   by a power of ten in floating point, which can be one unit in the last
//   place away. The comparison allows that.
// - Wine's library is an independent implementation that differs from
//   Windows in a few places, each marked in the tables: digits beyond what a
//   decimal holds, halves in currency conversions, the integer part of
//   negative or very large decimals, and the digits kept from a double.

// clang-format off
#include <windows.h>
#include <oleauto.h>  // after <windows.h>, which it needs
// clang-format on

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "model/decimal.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// The same bytes in both layouts.
static_assert(sizeof(DECIMAL) == sizeof(DbDecimal), "decimal layouts");

DECIMAL toPlatform(const DbDecimal& d) {
  DECIMAL out;
  std::memcpy(&out, &d, sizeof out);
  return out;
}

std::wstring wide(const char* text) {
  const std::u16string u = wideFromUtf8(text);
  return std::wstring(u.begin(), u.end());
}

std::string fromBstr(BSTR text) {
  std::u16string u(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
  SysFreeString(text);
  return utf8FromWide(u);
}

std::string platformText(const DECIMAL& d) {
  BSTR text = nullptr;
  if (FAILED(VarBstrFromDec(const_cast<DECIMAL*>(&d), 0, 0, &text))) return "<fail>";
  return fromBstr(text);
}

std::string ourText(const DbDecimal& d) {
  std::u16string text;
  return decimalToText(d, &text) ? utf8FromWide(text) : "<fail>";
}

bool sameValue(const DbDecimal& ours, const DECIMAL& theirs) {
  DECIMAL a = toPlatform(ours);
  return VarDecCmp(&a, const_cast<DECIMAL*>(&theirs)) == VARCMP_EQ;
}

// One input and, when the two sides are known to differ on it, why.
struct Case {
  const char* input;
  const char* difference;
};

// Fails a case that should agree and does not; prints a known difference.
void report(const Case& c, bool agree, const std::string& ours, const std::string& theirs) {
  if (c.difference == nullptr) {
    EXPECT_TRUE(agree) << c.input << ": ours " << ours << ", platform " << theirs;
  } else if (!agree) {
    std::printf("  \"%s\": ours %s, platform %s (%s)\n", c.input, ours.c_str(), theirs.c_str(),
                c.difference);
  }
}

// Known differences from Wine's automation library; ours follow Windows.
constexpr const char* kWineExcessDigits =
    "Wine refuses, or keeps a scale above 28, where Windows rounds the excess digits";
constexpr const char* kWineHalfUp =
    "Wine rounds halves away from zero through a double; Windows rounds half to even";
constexpr const char* kWineCurrencyDouble =
    "Wine converts through a double and fails at the currency limits";
constexpr const char* kWineIntegerPart =
    "Wine truncates negative fractions and fails beyond 64 bits; VarDecInt rounds down";
constexpr const char* kWineDoubleDigits =
    "Windows and ours keep 15 significant digits; Wine keeps more";

DbDecimal parsedDecimal(const char* text) {
  DbDecimal d{};
  EXPECT_TRUE(decimalFromText(wideFromUtf8(text), &d)) << text;
  return d;
}

TEST(AutomationDifferentialTest, DecimalFromTextAndBack) {
  const Case cases[] = {
      {"0", nullptr},
      {"-0", nullptr},
      {"1.50", nullptr},
      {"-1.5", nullptr},
      {" 12 ", nullptr},
      {"+7", nullptr},
      {"1,234,567.25", nullptr},
      {".5", nullptr},
      {"5.", nullptr},
      {"-0.001", nullptr},
      {"1e3", nullptr},
      {"1.5E-2", nullptr},
      {"123456789012345678901234567.8", nullptr},
      {"79228162514264337593543950335", nullptr},
      {"-79228162514264337593543950335", nullptr},
      {"79228162514264337593543950336", nullptr},
      {"0.0000000000000000000000000001", nullptr},
      {"1234567890.123456789012345678", nullptr},
      {"3.1415926535897932384626433832795", kWineExcessDigits},
      {"0.00000000000000000000000000015", kWineExcessDigits},
      {"0.00000000000000000000000000025", kWineExcessDigits},
      {"7922816251426433759354395033.56", kWineExcessDigits},
      {"1e29", nullptr},
      {"abc", nullptr},
      {"", nullptr},
      {"1.2.3", nullptr},
      {"1e", nullptr},
  };
  for (const Case& c : cases) {
    DbDecimal ours{};
    const bool oursOk = decimalFromText(wideFromUtf8(c.input), &ours);
    DECIMAL theirs{};
    const std::wstring text = wide(c.input);
    const bool theirsOk =
        SUCCEEDED(VarDecFromStr(const_cast<OLECHAR*>(text.c_str()), 0, 0, &theirs));
    const std::string oursText = oursOk ? ourText(ours) : "<fail>";
    const std::string theirsText = theirsOk ? platformText(theirs) : "<fail>";
    const bool agree =
        oursOk == theirsOk && (!oursOk || (sameValue(ours, theirs) && oursText == theirsText));
    report(c, agree, oursText, theirsText);
  }
}

TEST(AutomationDifferentialTest, CurrencyFromTextAndBack) {
  const Case cases[] = {
      {"0", nullptr},
      {"1.2345", nullptr},
      {"-1.2345", nullptr},
      {"1.5", nullptr},
      {"1.23455", nullptr},
      {"1.23445", kWineHalfUp},
      {"1.23465", kWineHalfUp},
      {"-0.00005", kWineHalfUp},
      {"922337203685477.5807", kWineCurrencyDouble},
      {"-922337203685477.5808", kWineCurrencyDouble},
      {"922337203685477.5808", nullptr},
      {"1e20", nullptr},
      {"1,000.25", nullptr},
      {"abc", nullptr},
  };
  for (const Case& c : cases) {
    std::int64_t ours = 0;
    const bool oursOk = currencyFromText(wideFromUtf8(c.input), &ours);
    CY theirs{};
    const std::wstring text = wide(c.input);
    const bool theirsOk =
        SUCCEEDED(VarCyFromStr(const_cast<OLECHAR*>(text.c_str()), 0, 0, &theirs));
    report(c, oursOk == theirsOk && (!oursOk || ours == theirs.int64),
           oursOk ? std::to_string(ours) : "<fail>",
           theirsOk ? std::to_string(theirs.int64) : "<fail>");
  }
}

TEST(AutomationDifferentialTest, CurrencyTexts) {
  for (std::int64_t cy : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{15000},
                          std::int64_t{-12345}, std::numeric_limits<std::int64_t>::max(),
                          std::numeric_limits<std::int64_t>::min()}) {
    CY theirs;
    theirs.int64 = cy;
    BSTR printed = nullptr;
    ASSERT_TRUE(SUCCEEDED(VarBstrFromCy(theirs, 0, 0, &printed)));
    EXPECT_EQ(utf8FromWide(currencyToText(cy)), fromBstr(printed)) << cy;
  }
}

TEST(AutomationDifferentialTest, CurrencyFromDecimal) {
  const Case cases[] = {
      {"0", nullptr},
      {"1.5", nullptr},
      {"-1.23456", nullptr},
      {"0.00035", nullptr},
      {"-0.00035", nullptr},
      {"0.000351", nullptr},
      {"922337203685477.5807", kWineCurrencyDouble},
      {"922337203685478", nullptr},
      {"79228162514264337593543950335", nullptr},
      {"0.00025", kWineHalfUp},
      {"2.00005", kWineHalfUp},
      {"922337203685477.58075", kWineCurrencyDouble},
  };
  for (const Case& c : cases) {
    const DbDecimal d = parsedDecimal(c.input);
    std::int64_t ours = 0;
    const bool oursOk = currencyFromDecimal(d, &ours);
    DECIMAL in = toPlatform(d);
    CY theirs{};
    const bool theirsOk = SUCCEEDED(VarCyFromDec(&in, &theirs));
    report(c, oursOk == theirsOk && (!oursOk || ours == theirs.int64),
           oursOk ? std::to_string(ours) : "<fail>",
           theirsOk ? std::to_string(theirs.int64) : "<fail>");
  }
}

TEST(AutomationDifferentialTest, IntegerPart) {
  const Case cases[] = {
      {"0", nullptr},
      {"2.5", nullptr},
      {"-2.5", nullptr},
      {"0.9", nullptr},
      {"-7", nullptr},
      {"79228162514264337593543950335", nullptr},
      {"-0.1", kWineIntegerPart},
      {"-0.001", kWineIntegerPart},
      {"123456789012345678901234567.8", kWineIntegerPart},
      {"-7922816251426433759354395033.5", kWineIntegerPart},
  };
  for (const Case& c : cases) {
    const DbDecimal d = parsedDecimal(c.input);
    DbDecimal ours{};
    ASSERT_TRUE(decimalIntegerPart(d, &ours));
    DECIMAL in = toPlatform(d);
    DECIMAL theirs{};
    const bool theirsOk = SUCCEEDED(VarDecInt(&in, &theirs));
    report(c, theirsOk && sameValue(ours, theirs), ourText(ours),
           theirsOk ? platformText(theirs) : "<fail>");
  }
}

TEST(AutomationDifferentialTest, DecimalFromDouble) {
  struct DoubleCase {
    double value;
    Case c;
  } cases[] = {
      {0.0, {"0", nullptr}},
      {1.0, {"1", nullptr}},
      {-2.5, {"-2.5", nullptr}},
      {0.1, {"0.1", nullptr}},
      {123456.789, {"123456.789", nullptr}},
      {8e28, {"8e28", nullptr}},
      {HUGE_VAL, {"inf", nullptr}},
      {1e28, {"1e28", kWineDoubleDigits}},
      {1.0 / 3, {"1/3", kWineDoubleDigits}},
      {-2.0 / 3, {"-2/3", kWineDoubleDigits}},
      {9007199254740993.0, {"2^53+1", kWineDoubleDigits}},
  };
  for (const DoubleCase& dc : cases) {
    DbDecimal ours{};
    const bool oursOk = decimalFromDouble(dc.value, &ours);
    DECIMAL theirs{};
    const bool theirsOk = SUCCEEDED(VarDecFromR8(dc.value, &theirs));
    report(dc.c, oursOk == theirsOk && (!oursOk || sameValue(ours, theirs)),
           oursOk ? ourText(ours) : "<fail>", theirsOk ? platformText(theirs) : "<fail>");
  }
}

TEST(AutomationDifferentialTest, DecimalToDouble) {
  for (const char* input :
       {"0", "0.1", "-2.5", "1234567890.123456789012345678", "79228162514264337593543950335",
        "0.0000000000000000000000000001", "-0.3333333333333333333333333333"}) {
    const DbDecimal d = parsedDecimal(input);
    double ours = 0;
    ASSERT_TRUE(decimalToDouble(d, &ours));
    DECIMAL in = toPlatform(d);
    double theirs = 0;
    ASSERT_TRUE(SUCCEEDED(VarR8FromDec(&in, &theirs))) << input;
    // One unit in the last place apart at most (see the top of the file).
    EXPECT_LE(std::fabs(ours - theirs), std::fabs(ours) * 2.3e-16) << input;
  }
}

}  // namespace
}  // namespace vldb
