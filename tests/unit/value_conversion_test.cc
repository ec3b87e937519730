// Conversion between value types: one matrix per destination type, the size
// tables, day numbers, text sizes and new buffers.

#include "model/value_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/db_value.h"
#include "model/decimal.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// A source value in its host layout, with a name for failure messages.
struct Value {
  std::uint32_t type;
  std::vector<unsigned char> bytes;
  std::string label;
  // Zero for sources whose text, if they have it, is UTF-16; NARROW sets narrowSource here. The
  // type tag alone can't tell the two forms apart, so convert hands flags on with the data.
  std::uint32_t flags = 0;

  const void* data() const { return bytes.data(); }
};

// Copies the object bytes of v, so the size of the source follows from T and not from the type
// tag. A caller must pass the C++ type that matches the tag: make(int16sValue, v, ...) with an
// int32_t would store four bytes where the converter expects two.
template <class T>
Value make(std::uint32_t type, T v, std::string label) {
  Value value{type, std::vector<unsigned char>(sizeof v), std::move(label)};
  std::memcpy(value.bytes.data(), &v, sizeof v);
  return value;
}

Value I8(std::int8_t v) { return make(int8sValue, v, "i8 " + std::to_string(v)); }
Value U8(std::uint8_t v) { return make(int8uValue, v, "u8 " + std::to_string(v)); }
Value I16(std::int16_t v) { return make(int16sValue, v, "i16 " + std::to_string(v)); }
Value U16(std::uint16_t v) { return make(int16uValue, v, "u16 " + std::to_string(v)); }
Value I32(std::int32_t v) { return make(int32sValue, v, "i32 " + std::to_string(v)); }
Value U32(std::uint32_t v) { return make(int32uValue, v, "u32 " + std::to_string(v)); }
Value F64(double v) { return make(numberValue, v, "f64 " + std::to_string(v)); }
Value CY(std::int64_t v) { return make(currencyValue, v, "cy " + std::to_string(v)); }
// Takes the 16 stored bits rather than a C++ bool, so the tables can try -1 and 3 as well as 0 and
// 1. What such a value turns into depends on the destination.
Value BOOL(std::int16_t v) { return make(booleanValue, v, "bool " + std::to_string(v)); }
Value I64(std::int64_t v) { return make(int64sValue, v, "i64 " + std::to_string(v)); }
Value U64(std::uint64_t v) { return make(int64uValue, v, "u64 " + std::to_string(v)); }
Value OPAQUE(std::uint32_t v) { return make(opaqueValue, v, "opaque " + std::to_string(v)); }
// Date, time and date-time sources share the DbDateTime layout and differ just in the tag. A day
// or seconds of -1 means that this part is absent, which is why DATE and TIME fill the other part
// with -1.
Value TRIPLE(std::uint32_t type, std::int32_t day, std::int32_t seconds,
             std::uint32_t fraction = 0) {
  return make(type, DbDateTime{day, seconds, fraction},
              "triple " + std::to_string(type) + " " + std::to_string(day) + "/" +
                  std::to_string(seconds) + "/" + std::to_string(fraction));
}
Value DATE(std::int32_t day) { return TRIPLE(dateValue, day, -1); }
Value TIME(std::int32_t seconds, std::uint32_t fraction = 0) {
  return TRIPLE(timeValue, -1, seconds, fraction);
}
Value DT(std::int32_t day, std::int32_t seconds, std::uint32_t fraction = 0) {
  return TRIPLE(dateTimeValue, day, seconds, fraction);
}
// Takes UTF-8 so that the tables stay readable, and stores UTF-16 with its NUL at two bytes a
// unit: "abc" becomes four units, or 8 bytes.
Value TEXT(const char* text, std::uint32_t type = stringValue) {
  const std::u16string wide = wideFromUtf8(text) + u'\0';
  Value value{type, std::vector<unsigned char>(wide.size() * 2),
              std::string("text \"") + text + "\""};
  std::memcpy(value.bytes.data(), wide.data(), value.bytes.size());
  return value;
}
// Keeps the 8-bit text as it is, with its NUL (the + 1), under the same stringValue tag as wide
// text. The bytes are UTF-8, which fits the code page 65001 that the tests pass.
Value NARROW(const char* text) {
  Value value{stringValue, std::vector<unsigned char>(text, text + std::strlen(text) + 1),
              std::string("narrow \"") + text + "\"", narrowSource};
  return value;
}
// Uses EXPECT_TRUE because the fatal ASSERT macros return without a value and so can't be used in
// a function that returns one. A text that can't be parsed is reported here with its spelling,
// next to whatever failure it causes later.
Value DEC(const char* text) {
  DbDecimal d{};
  EXPECT_TRUE(decimalFromText(wideFromUtf8(text), &d)) << text;
  return make(decimalValue, d, std::string("dec ") + text);
}
// A null pointer as blob data. The tables expect 600 for it as a source, for numbers, dates and
// texts alike.
Value BLOB() { return make<void*>(blobValue, nullptr, "blob"); }
// A tag with no data layout, over four zero bytes. Like BLOB it must end in 600 and not be taken
// for an integer.
Value UNKNOWN() { return make<std::int32_t>(50, 0, "type 50"); }

// Differs from zero, so that a buffer cleared by a failing conversion is noticed just like one
// that received a value.
constexpr unsigned char kUnwritten = 0xAB;

// Converts into a buffer filled with kUnwritten.
struct Converted {
  DbError code;
  std::vector<unsigned char> bytes;
  // Covers the extra byte behind the given size too, so it holds only if the conversion wrote
  // nothing at all.
  bool untouched() const {
    for (unsigned char b : bytes) {
      if (b != kUnwritten) return false;
    }
    return true;
  }
  // Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
  // trouble. T must be no wider than the buffer: a Converted made with size 4 holds five bytes and
  // can't be read as a double.
  template <class T>
  T as() const {
    T v;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  }
  // Reads up to a NUL, which the fill pattern doesn't contain. Call it only after a conversion to
  // text succeeded, or the read runs past the end of the buffer.
  std::string text() const { return utf8FromWide(reinterpret_cast<const char16_t*>(bytes.data())); }
};

// The default of 128 bytes gives a text 63 units and its NUL, enough for the results in the
// tables, and is larger than the fixed layouts. Tests of cutting or of small buffers pass their
// own size.
Converted convert(const Value& source, std::uint32_t destType, std::uint32_t size = 128) {
  // One byte more than the size, to see that nothing is written beyond it.
  Converted out{0, std::vector<unsigned char>(size + 1, kUnwritten)};
  // Passes size and not the length of the vector, so the converter doesn't know of the extra byte.
  // 65001 is the UTF-8 code page, needed to read the NARROW sources.
  out.code = convertValue(source.data(), source.type, source.flags, out.bytes.data(), destType,
                          size, 65001);
  return out;
}

// Widens the result to 64 bits so that a table needs just one column of expected values. Sign or
// zero extension follows the destination type: the byte 0xFF gives -1 for int8sValue and 255 for
// int8uValue.
std::int64_t integerIn(const Converted& c, std::uint32_t type) {
  switch (type) {
    case int8sValue:
      return c.as<std::int8_t>();
    case int8uValue:
      return c.as<std::uint8_t>();
    case int16sValue:
    case booleanValue:
      return c.as<std::int16_t>();
    case int16uValue:
      return c.as<std::uint16_t>();
    case int32sValue:
      return c.as<std::int32_t>();
    case int32uValue:
      return c.as<std::uint32_t>();
    // Reads eight bytes, so a new destination of smaller width needs its own case; here it would
    // mix fill bytes into the number.
    default:
      return c.as<std::int64_t>();
  }
}

// States the rule for failed conversions: the code is reported and the destination keeps its old
// content, with no half-written or zeroed value.
void expectFailureLeavesDestination(const Converted& c, DbError expected,
                                    const std::string& label) {
  EXPECT_EQ(c.code, expected) << label;
  EXPECT_TRUE(c.untouched()) << label;
}

// Ranges are tried at the last value that fits and the first that doesn't: 127 goes into
// int8sValue, 128 gives 600. Doubles and currencies lose their fraction towards zero (-2.9 gives
// -2, and -19999 ten-thousandths give -1), unlike decimals. A boolean is reduced to 0 or 1 from
// the integer part, so -7 gives 1 but 0.5 gives 0. The largest decimal, 2^96 - 1, gives 0 with
// code 0, where a double out of range gives 600.
TEST(ValueConversionTest, ToIntegers) {
  struct Case {
    Value source;
    std::uint32_t dest;
    DbError code;
    // Compared only when code is 0; rows that fail carry a 0 that nobody reads.
    std::int64_t expected;
  } cases[] = {
      {I32(300), int8sValue, 600, 0},
      {I32(-128), int8sValue, 0, -128},
      {I32(127), int8sValue, 0, 127},
      {I32(128), int8sValue, 600, 0},
      {I32(-129), int8sValue, 600, 0},
      {I32(255), int8uValue, 0, 255},
      {I32(256), int8uValue, 600, 0},
      {I32(-1), int8uValue, 600, 0},
      {I32(-32768), int16sValue, 0, -32768},
      {I32(32767), int16sValue, 0, 32767},
      {I32(32768), int16sValue, 600, 0},
      {I32(65535), int16uValue, 0, 65535},
      {I32(65536), int16uValue, 600, 0},
      {I64(INT32_MIN), int32sValue, 0, INT32_MIN},
      {I64(std::int64_t{INT32_MIN} - 1), int32sValue, 600, 0},
      {I64(UINT32_MAX), int32uValue, 0, UINT32_MAX},
      {I64(std::int64_t{UINT32_MAX} + 1), int32uValue, 600, 0},
      {I8(-1), int32uValue, 600, 0},
      {U8(200), int8sValue, 600, 0},
      {I16(-5), int64sValue, 0, -5},
      {U16(65535), int32sValue, 0, 65535},
      {U32(UINT32_MAX), int64sValue, 0, UINT32_MAX},
      {I32(-1), int64uValue, 600, 0},
      {I64(INT64_MIN), int64sValue, 0, INT64_MIN},
      {U64(UINT64_MAX), int64sValue, 600, 0},
      {U64(UINT64_MAX), int32sValue, 600, 0},
      {U64(UINT64_MAX), booleanValue, 0, 1},
      {U64(INT64_MAX), int64sValue, 0, INT64_MAX},
      {U64(5), int8uValue, 0, 5},
      {F64(2.9), int32sValue, 0, 2},
      {F64(-2.9), int32sValue, 0, -2},
      {F64(1e30), int64sValue, 600, 0},
      {F64(std::nan("")), int32sValue, 600, 0},
      {CY(12345), int32sValue, 0, 1},
      {CY(-19999), int32sValue, 0, -1},
      {BOOL(-1), int32sValue, 0, 1},
      {BOOL(0), int32sValue, 0, 0},
      {I32(-7), booleanValue, 0, 1},
      {I32(0), booleanValue, 0, 0},
      {F64(0.5), booleanValue, 0, 0},
      {DATE(2451544), int32sValue, 0, 2451544},
      {DT(-1, 5), int32sValue, 0, -1},
      {TIME(3725), int16sValue, 0, 3725},
      {TEXT("123"), int32sValue, 0, 123},
      {TEXT(" -42 "), int8sValue, 0, -42},
      {TEXT("+7"), int8sValue, 0, 7},
      {TEXT("12a"), int32sValue, 600, 0},
      {TEXT(""), int32sValue, 600, 0},
      {TEXT("1.5"), int32sValue, 600, 0},
      {TEXT("9223372036854775808"), int64sValue, 600, 0},
      {TEXT("300"), int8sValue, 600, 0},
      {TEXT("77", memoValue), int16sValue, 0, 77},
      {NARROW("-9"), int16sValue, 0, -9},
      {DEC("2.7"), int32sValue, 0, 2},
      {DEC("-2.5"), int32sValue, 0, -3},  // the integer part rounds down
      {DEC("79228162514264337593543950335"), int32sValue, 0, 0},
      {OPAQUE(UINT32_MAX), int64sValue, 0, UINT32_MAX},
      {BLOB(), int32sValue, 600, 0},
      {UNKNOWN(), int32sValue, 600, 0},
  };
  for (const Case& c : cases) {
    const Converted out = convert(c.source, c.dest);
    const std::string label = c.source.label + " -> " + std::to_string(c.dest);
    if (c.code != 0) {
      expectFailureLeavesDestination(out, c.code, label);
    } else {
      EXPECT_EQ(out.code, 0) << label;
      EXPECT_EQ(integerIn(out, c.dest), c.expected) << label;
      // The conversion was offered 128 bytes, so this finds a write that is wider than the type.
      // For int8sValue, byte 1 must still hold the fill pattern.
      EXPECT_EQ(out.bytes[hostValueSize(c.dest)], kUnwritten) << label;  // only its width
    }
  }
}

// Signs differ from the integer table: a boolean of -1 stays -1 instead of becoming 1, and an
// opaque UINT32_MAX is read as signed and gives -1. A date-time gives its day and drops the
// seconds, so DT(7, 9) is 7. Text may have spaces around it, a plus sign and an exponent, but
// 1e999 exceeds a double and fails with 600.
TEST(ValueConversionTest, ToNumber) {
  struct Case {
    Value source;
    DbError code;
    double expected;
  } cases[] = {
      {I8(-128), 0, -128},
      {U8(255), 0, 255},
      {I16(-3), 0, -3},
      {U16(65535), 0, 65535},
      {I32(INT32_MIN), 0, INT32_MIN},
      {U32(UINT32_MAX), 0, 4294967295.0},
      {F64(2.5), 0, 2.5},
      {CY(12345), 0, 1.2345},
      {CY(-1), 0, -0.0001},
      {BOOL(-1), 0, -1},
      {DATE(2451544), 0, 2451544},
      {DT(7, 9), 0, 7},
      {TIME(3725), 0, 3725},
      {OPAQUE(UINT32_MAX), 0, -1},
      {TEXT("1.25"), 0, 1.25},
      {TEXT(" -1e3 "), 0, -1000},
      {TEXT("+0.5"), 0, 0.5},
      {TEXT("1.2.3"), 600, 0},
      {TEXT("x"), 600, 0},
      {TEXT("1e999"), 600, 0},
      {DEC("-0.1"), 0, -0.1},
      {I64(INT64_MIN), 0, -9223372036854775808.0},
      {U64(UINT64_MAX), 0, 18446744073709551615.0},
      {BLOB(), 600, 0},
      {UNKNOWN(), 600, 0},
  };
  for (const Case& c : cases) {
    const Converted out = convert(c.source, numberValue);
    if (c.code != 0) {
      expectFailureLeavesDestination(out, c.code, c.source.label);
    } else {
      EXPECT_EQ(out.code, 0) << c.source.label;
      // An exact comparison, so the result must be the very double the compiler makes of the
      // literal. UINT64_MAX has no exact double; both sides round to 2^64.
      EXPECT_EQ(out.as<double>(), c.expected) << c.source.label;
    }
  }
}

// A currency is a 64-bit count of ten-thousandths, so 7 becomes 70000. The largest whole number
// that fits is 922337203685477, since one more would need 9223372036854780000, above the limit of
// 9223372036854775807. Decimals round halves to the even neighbour: 2.00005 is 20000.5 units and
// gives 20000, 2.00015 is 20001.5 and gives 20002. Doubles round halves upwards instead. Text out
// of range gives 0 with code 0, while a double or decimal out of range gives 600.
TEST(ValueConversionTest, ToCurrency) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    Value source;
    DbError code;
    std::int64_t expected;
  } cases[] = {
      {I8(-2), 0, -20000},
      {U8(255), 0, 2550000},
      {I32(7), 0, 70000},
      {U32(UINT32_MAX), 0, 42949672950000},
      {BOOL(-1), 0, -10000},
      {DATE(3), 0, 30000},
      {TIME(60), 0, 600000},
      {I64(922337203685477), 0, 9223372036854770000},
      {I64(922337203685478), 600, 0},  // beyond 64 bits
      {I64(-922337203685478), 600, 0},
      {U64(UINT64_MAX), 600, 0},
      {F64(1.23456), 0, 12346},
      {F64(-1.5), 0, -15000},
      {F64(0.00005), 0, 1},  // floor(value * 10,000 + 0.5)
      {F64(-0.00005), 0, 0},
      {F64(1e300), 600, 0},
      {CY(kMax), 0, kMax},
      {TEXT("1.2345"), 0, 12345},
      {TEXT("-3"), 0, -30000},
      {TEXT("abc"), 0, 0},  // an unreadable text gives 0
      {TEXT("1e300"), 0, 0},
      {DEC("2.00005"), 0, 20000},
      {DEC("2.00015"), 0, 20002},
      {DEC("1e20"), 600, 0},
      {OPAQUE(UINT32_MAX), 0, -10000},
      {BLOB(), 600, 0},
      {UNKNOWN(), 600, 0},
  };
  for (const Case& c : cases) {
    const Converted out = convert(c.source, currencyValue);
    if (c.code != 0) {
      expectFailureLeavesDestination(out, c.code, c.source.label);
    } else {
      EXPECT_EQ(out.code, 0) << c.source.label;
      EXPECT_EQ(out.as<std::int64_t>(), c.expected) << c.source.label;
    }
  }
}

// A number becomes the day for dates and date-times and the seconds for times, and the other part
// is set to -1. Integers are cut to 32 bits without an error (0x100000005 gives 5), but a double
// of 1e10 is refused. The two directions between date and time differ: a date read as a time gives
// 0 seconds, while a time read as a date gives day -1. Taking the date from a date-time also
// clears the fraction.
TEST(ValueConversionTest, ToDatesAndTimes) {
  struct Case {
    Value source;
    std::uint32_t dest;
    DbError code;
    DbDateTime expected;
  } cases[] = {
      {I32(2451544), dateTimeValue, 0, {2451544, -1, 0}},
      {I32(2451544), dateValue, 0, {2451544, -1, 0}},
      {I32(3725), timeValue, 0, {-1, 3725, 0}},
      {U32(UINT32_MAX), dateValue, 0, {-1, -1, 0}},  // the low 32 bits
      {I64(0x100000005), dateTimeValue, 0, {5, -1, 0}},
      {F64(7.9), dateValue, 0, {7, -1, 0}},
      {F64(-7.9), timeValue, 0, {-1, -7, 0}},
      {F64(1e10), dateValue, 600, {}},
      {CY(123456), dateValue, 0, {12, -1, 0}},
      {DEC("-1.5"), dateValue, 0, {-2, -1, 0}},
      {DT(10, 20, 30), dateTimeValue, 0, {10, 20, 30}},
      {DT(10, 20, 30), dateValue, 0, {10, -1, 0}},
      {DT(10, 20, 30), timeValue, 0, {-1, 20, 30}},
      {DATE(10), timeValue, 0, {-1, 0, 0}},
      {DATE(10), dateTimeValue, 0, {10, -1, 0}},
      {TIME(20, 5), dateTimeValue, 0, {-1, 20, 5}},
      {TIME(20, 5), dateValue, 0, {-1, -1, 0}},
      {BOOL(1), dateValue, 600, {}},
      {TEXT("2000-01-01"), dateValue, 600, {}},
      {OPAQUE(1), timeValue, 600, {}},
      {BLOB(), dateTimeValue, 600, {}},
      {UNKNOWN(), dateValue, 600, {}},
  };
  for (const Case& c : cases) {
    const Converted out = convert(c.source, c.dest);
    const std::string label = c.source.label + " -> " + std::to_string(c.dest);
    if (c.code != 0) {
      expectFailureLeavesDestination(out, c.code, label);
      continue;
    }
    EXPECT_EQ(out.code, 0) << label;
    // Compares the three fields one by one, so parts that must be absent are checked for -1 as
    // strictly as the part that was converted.
    const auto t = out.as<DbDateTime>();
    EXPECT_EQ(t.dayNumber, c.expected.dayNumber) << label;
    EXPECT_EQ(t.seconds, c.expected.seconds) << label;
    EXPECT_EQ(t.fraction, c.expected.fraction) << label;
  }
}

// Results are compared as text, which shows sign, digits and decimal point in one go. Unreadable
// text and doubles out of range give zero with code 0; blobs and unknown types give 600. The -1 of
// an absent time gets no special treatment and arrives as the number -1.
TEST(ValueConversionTest, ToDecimal) {
  struct Case {
    Value source;
    DbError code;
    const char* expected;
  } cases[] = {
      {I8(-5), 0, "-5"},
      {U8(255), 0, "255"},
      {I16(-32768), 0, "-32768"},
      {U32(UINT32_MAX), 0, "4294967295"},
      {I64(INT64_MIN), 0, "-9223372036854775808"},
      {U64(UINT64_MAX), 0, "18446744073709551615"},
      {BOOL(-1), 0, "-1"},
      {DATE(2451544), 0, "2451544"},
      {TIME(-1), 0, "-1"},
      {F64(0.1), 0, "0.1"},
      {F64(1e30), 0, "0"},  // a double out of range gives zero
      {CY(-12345), 0, "-1.2345"},
      {TEXT("1.50"), 0, "1.5"},
      {TEXT("junk"), 0, "0"},
      {DEC("-7.25"), 0, "-7.25"},
      {OPAQUE(UINT32_MAX), 0, "-1"},
      {BLOB(), 600, nullptr},
      {UNKNOWN(), 600, nullptr},
  };
  for (const Case& c : cases) {
    const Converted out = convert(c.source, decimalValue);
    if (c.code != 0) {
      expectFailureLeavesDestination(out, c.code, c.source.label);
      continue;
    }
    EXPECT_EQ(out.code, 0) << c.source.label;
    const auto d = out.as<DbDecimal>();
    // The tag belongs to the result: a decimal with the right digits but without it still fails
    // the test.
    EXPECT_EQ(d.reserved, DbDecimal_Tag) << c.source.label;
    std::u16string text;
    // Ends the test on failure, since the comparison below has no meaning without a text.
    ASSERT_TRUE(decimalToText(d, &text));
    EXPECT_EQ(utf8FromWide(text), c.expected) << c.source.label;
  }
  // Looks at the scale itself, which the table sees just through the text. A currency has four
  // decimal places, so -12345 must arrive as -1.2345 with scale 4.
  EXPECT_EQ(convert(CY(-12345), decimalValue).as<DbDecimal>().scale, 4);
}

// Doubles have limits in this direction: 1e75 and 1e-75 are written, -1e76 and 1e-80 give 600.
// Absent parts of a date or time are left out, so DATE(-1) is an empty text and a date-time
// without seconds shows the date alone. Hours don't wrap at 24 (360000 seconds are 100:00:00). The
// fraction counts billionths of a second and appears as three digits: 250000000 gives .250.
TEST(ValueConversionTest, ToText) {
  struct Case {
    Value source;
    DbError code;
    const char* expected;
  } cases[] = {
      {I8(-128), 0, "-128"},
      {U8(255), 0, "255"},
      {I16(-5), 0, "-5"},
      {U16(65535), 0, "65535"},
      {I32(-5), 0, "-5"},
      {U32(UINT32_MAX), 0, "4294967295"},
      {I64(INT64_MIN), 0, "-9223372036854775808"},
      {U64(UINT64_MAX), 0, "18446744073709551615"},
      {OPAQUE(UINT32_MAX), 0, "4294967295"},
      {BOOL(-1), 0, "1"},
      {BOOL(0), 0, "0"},
      {F64(0), 0, "0"},
      {F64(0.1), 0, "0.1"},
      {F64(-1234.5), 0, "-1234.5"},
      {F64(1e20), 0, "1e+20"},
      {F64(2.5e-7), 0, "2.5e-07"},
      {F64(1e75), 0, "1e+75"},
      {F64(1e-75), 0, "1e-75"},
      {F64(1e-80), 600, nullptr},
      {F64(-1e76), 600, nullptr},
      {F64(HUGE_VAL), 600, nullptr},
      {CY(12345), 0, "1.2345"},
      {CY(-5000), 0, "-0.5"},
      {DEC("-0.001"), 0, "-0.001"},
      {DATE(2451544), 0, "2000-01-01"},
      {DATE(-1), 0, ""},
      {DATE(1721422), 0, "-0001-12-31"},
      {TIME(3725), 0, "01:02:05"},
      {TIME(46800, 250000000), 0, "13:00:00.250"},
      {TIME(100 * 3600), 0, "100:00:00"},
      {TIME(-1), 0, ""},
      {DT(2451544, 46800), 0, "2000-01-01 13:00:00"},
      {DT(2451544, -1), 0, "2000-01-01"},
      {DT(-1, 59), 0, "00:00:59"},
      {TEXT("h\xC3\xA9llo"), 0, "h\xC3\xA9llo"},
      {TEXT("memo", memoValue), 0, "memo"},
      {NARROW("n\xC3\xA4rrow"), 0, "n\xC3\xA4rrow"},
      {BLOB(), 600, nullptr},
      {UNKNOWN(), 600, nullptr},
  };
  for (const Case& c : cases) {
    // Both text types must give the same characters, so each source runs through both.
    for (std::uint32_t dest : {stringValue, memoValue}) {
      const Converted out = convert(c.source, dest);
      if (c.code != 0) {
        expectFailureLeavesDestination(out, c.code, c.source.label);
      } else {
        EXPECT_EQ(out.code, 0) << c.source.label;
        EXPECT_EQ(out.text(), c.expected) << c.source.label;
      }
    }
  }
}

// Cutting is no error: the code stays 0, even for a number that loses digits, as when -123456 in 6
// bytes becomes "-1". An odd byte is wasted, so 11 bytes hold the same four units as 10. For 8-bit
// sources the limit counts UTF-16 units after widening, not source bytes: 8 bytes leave three
// units, which take the first four bytes of the UTF-8 text.
TEST(ValueConversionTest, TextIsCutToTheDestination) {
  // Room for size / 2 - 1 units and the NUL.
  struct Case {
    Value source;
    std::uint32_t size;
    const char* expected;
  } cases[] = {
      {TEXT("abcdefgh"), 10, "abcd"}, {NARROW("abcdefgh"), 10, "abcd"},
      {TEXT("abcdefgh"), 11, "abcd"}, {TEXT("abc"), 2, ""},
      {I32(-123456), 6, "-1"},        {DT(2451544, 46800), 22, "2000-01-01"},
      {NARROW("abcd"), 10, "abcd"},   {NARROW("n\xC3\xA4rrow"), 8, "n\xC3\xA4r"},
      {NARROW(""), 2, ""},            {DEC("-0.0000000000000000000000000001"), 64,
                                       "-0.0000000000000000000000000001"},
  };
  for (const Case& c : cases) {
    const Converted out = convert(c.source, stringValue, c.size);
    EXPECT_EQ(out.code, 0) << c.source.label;
    EXPECT_EQ(out.text(), c.expected) << c.source.label;
  }
  // No room for the NUL: nothing is written.
  expectFailureLeavesDestination(convert(TEXT("abc"), stringValue, 1), 601, "size 1");
  expectFailureLeavesDestination(convert(I32(1), stringValue, 0), 601, "size 0");
}

// With equal types the bytes are copied and not normalised. BOOL(3) stays 3 here, although a
// conversion to another integer type would make it 1.
TEST(ValueConversionTest, SameTypeCopiesTheData) {
  const Value sources[] = {I8(-1),  U16(7),      I32(-5),     F64(2.5), CY(9),  BOOL(3),   DATE(4),
                           TIME(5), DT(6, 7, 8), DEC("-1.5"), I64(-9),  U64(9), OPAQUE(11)};
  for (const Value& source : sources) {
    const Converted out = convert(source, source.type);
    EXPECT_EQ(out.code, 0) << source.label;
    EXPECT_EQ(0, std::memcmp(out.bytes.data(), source.data(), source.bytes.size())) << source.label;
    // Checks the first byte behind the layout, as the copy must go by the width of the type and
    // not by the 128 bytes offered.
    EXPECT_EQ(out.bytes[source.bytes.size()], kUnwritten) << source.label;
  }
}

// Three codes are kept apart: 12 for a null pointer or a destination of blobValue or notSetValue,
// 600 for a type without a conversion, and 601 for a buffer that is too small.
TEST(ValueConversionTest, BadArgumentsAndSmallBuffers) {
  unsigned char buffer[32];
  const std::int32_t v = 1;
  EXPECT_EQ(convertValue(nullptr, int32sValue, 0, buffer, int32sValue, 32), 12);
  EXPECT_EQ(convertValue(&v, int32sValue, 0, nullptr, int32sValue, 32), 12);
  EXPECT_EQ(convertValue(&v, int32sValue, 0, buffer, blobValue, 32), 12);
  EXPECT_EQ(convertValue(&v, int32sValue, 0, buffer, notSetValue, 32), 12);
  // The 12 here is a type tag, not the error code 12 of the lines above. Such a tag is treated as
  // a failed conversion, with 600.
  EXPECT_EQ(convertValue(&v, int32sValue, 0, buffer, 12, 32), 600);
  EXPECT_EQ(convertValue(&v, int32sValue, 0, buffer, 19, 32), 600);
  struct Case {
    std::uint32_t dest;
    std::uint32_t size;
  } small[] = {{int8sValue, 0},     {int16sValue, 1},   {int32sValue, 3}, {numberValue, 4},
               {currencyValue, 7},  {booleanValue, 1},  {dateValue, 11},  {timeValue, 8},
               {dateTimeValue, 11}, {decimalValue, 15}, {int64sValue, 7}, {int64uValue, 4}};
  for (const Case& c : small) {
    expectFailureLeavesDestination(convert(I32(1), c.dest, c.size), 601, std::to_string(c.dest));
    // Repeats the conversion with exactly the host size, which must succeed. With the failing size
    // above, this pins the limit from both sides; for dateValue 11 bytes fail and 12 are enough.
    EXPECT_EQ(convert(I32(1), c.dest, hostValueSize(c.dest)).code, 0) << c.dest;
  }
}

// The two size functions agree except for types 9, 10, 15 and 16, whose host layouts are larger
// than the legacy ones, for instance 12 bytes against 4 for type 9. Tags are given as numbers
// because a change of a number would break the mapping without changing a name. Pointer types use
// sizeof(void*) so the table holds for 32-bit and 64-bit builds.
TEST(ValueConversionTest, SizeTables) {
  struct Case {
    std::uint32_t type;
    // True doesn't promise a known size: tags without a layout, such as 12 or 250, count as fixed
    // and still have size 0. Code that allocates by type has to check the size too.
    bool fixed;
    std::uint32_t host;
    std::uint32_t legacy;
  } cases[] = {
      {0, true, 1, 1},
      {1, true, 1, 1},
      {2, true, 2, 2},
      {3, true, 2, 2},
      {8, true, 2, 2},
      {4, true, 4, 4},
      {5, true, 4, 4},
      {6, true, 8, 8},
      {7, true, 8, 8},
      {9, true, 12, 4},
      {10, true, 12, 4},
      {11, false, 0, 0},
      {13, false, 0, 0},
      {15, true, 12, 8},
      {16, true, 16, 8},
      {17, true, 8, 8},
      {18, true, 8, 8},
      {100, true, 4, 4},
      {12, true, 0, 0},
      {19, true, 0, 0},
      {99, true, 0, 0},
      {102, true, 0, 0},
      {250, true, 0, 0},
      {255, true, 0, 0},
      {14, false, sizeof(void*), sizeof(void*)},
      {101, true, sizeof(void*), sizeof(void*)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AIsFixedSizeValue(c.type), c.fixed) << c.type;
    EXPECT_EQ(hostValueSize(c.type), c.host) << c.type;
    EXPECT_EQ(legacyValueSize(c.type), c.legacy) << c.type;
  }
}

// The mapping isn't symmetrical. Legacy type 12 becomes 13, but 13 maps back to 13 and value type
// 12 stays 12, so a legacy 12 doesn't survive the way there and back. byteLength doubles the count
// for stringValue, while a memo length of 10 passes unchanged.
TEST(ValueConversionTest, FieldTypeMappings) {
  for (std::uint32_t t : {0u, 5u, 11u, 13u, 14u, 15u, 250u, 255u, 1000u}) {
    EXPECT_EQ(legacyToValueType(t), t);
    EXPECT_EQ(valueTypeToLegacy(t), t);
  }
  EXPECT_EQ(legacyToValueType(12), 13u);
  EXPECT_EQ(valueTypeToLegacy(12), 12u);
  EXPECT_EQ(byteLength(10, stringValue), 20u);
  EXPECT_EQ(byteLength(10, memoValue), 10u);
  EXPECT_EQ(byteLength(10, int32sValue), 10u);
}

// The calendar changes from Julian to Gregorian between two neighbouring days: 2299159 is 4
// October 1582 and 2299160 is 15 October. There is no year 0, so the day before 1 January of year
// 1 falls in year -1. 2000-01-01 is 2451544 here, one less than its usual Julian day number.
TEST(ValueConversionTest, DayNumbersBecomeDates) {
  struct Case {
    std::int32_t dayNumber;
    CalendarDate expected;
  } cases[] = {
      {2451544, {2000, 1, 1}},   {2451543, {1999, 12, 31}},
      {2451603, {2000, 2, 29}},  {2451604, {2000, 3, 1}},
      {2415078, {1900, 2, 28}},  {2415079, {1900, 3, 1}},  // 1900 is no leap year
      {2299160, {1582, 10, 15}}, {2299159, {1582, 10, 4}},
      {1721423, {1, 1, 1}},      {1721422, {-1, 12, 31}},
      {0, {-4713, 1, 1}},        {2488069, {2100, 1, 1}},
      {5373483, {9999, 12, 31}}, {5373484, {10000, 1, 1}},
  };
  for (const Case& c : cases) {
    const CalendarDate date = dayNumberToDate(c.dayNumber);
    EXPECT_EQ(date.year, c.expected.year) << c.dayNumber;
    EXPECT_EQ(date.month, c.expected.month) << c.dayNumber;
    EXPECT_EQ(date.day, c.expected.day) << c.dayNumber;
  }
}

// Hours are not reduced to a day, so 90000 seconds give 25:00:00. Negative input is divided
// towards zero and the sign goes to each part: -3725 gives -1, -2 and -5. INT32_MAX is 596523 *
// 3600 + 14 * 60 + 7.
TEST(ValueConversionTest, SecondsBecomeTimes) {
  struct Case {
    std::int32_t seconds;
    ClockTime expected;
  } cases[] = {
      {0, {0, 0, 0}},   {3725, {1, 2, 5}},     {86399, {23, 59, 59}},        {90000, {25, 0, 0}},
      {-1, {0, 0, -1}}, {-3725, {-1, -2, -5}}, {INT32_MAX, {596523, 14, 7}},
  };
  for (const Case& c : cases) {
    const ClockTime t = secondsToTime(DbDateTime{-1, c.seconds, 0});
    EXPECT_EQ(t.hours, c.expected.hours) << c.seconds;
    EXPECT_EQ(t.minutes, c.expected.minutes) << c.seconds;
    EXPECT_EQ(t.seconds, c.expected.seconds) << c.seconds;
  }
}

// A text source gets its exact size with or without measuring: "abc" needs four units, 8 bytes.
// For a number, measure 0 gives a flat 128 bytes and measure 1 the real need, 6 bytes for "-5"
// with its NUL. Fixed types report their host size. The literal with the umlaut is split because a
// hex escape would take the following b as another digit.
TEST(ValueConversionTest, ConvertedTextSize) {
  struct Case {
    Value source;
    std::uint32_t dest;
    std::uint16_t measure;
    DbError code;
    std::uint32_t expected;
  } cases[] = {
      {I32(1), int32sValue, 0, 0, 4},
      {TEXT("abc"), decimalValue, 1, 0, 16},
      {TEXT("abc"), stringValue, 0, 0, 8},
      {TEXT("abc"), memoValue, 1, 0, 8},
      {NARROW("\xC3\xA4"
              "b"),
       stringValue, 0, 0, 6},
      {I32(-5), stringValue, 0, 0, 128},
      {I32(-5), stringValue, 1, 0, 6},
      {F64(1e-80), stringValue, 1, 600, 0},
      {BLOB(), stringValue, 1, 600, 0},
      {I32(1), blobValue, 0, 12, 0},
      {I32(1), notSetValue, 0, 12, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value that no row expects, so a size the function left unset can't pass for a
    // result, nor for the 0 wanted with error 12.
    std::uint32_t size = 99;
    EXPECT_EQ(convertedTextSize(c.source.data(), c.source.type, c.source.flags, c.dest, &size,
                                c.measure, 65001),
              c.code)
        << c.source.label;
    // After 600 only the code is checked, so the test says nothing about the size in that case.
    if (c.code != 600) {
      EXPECT_EQ(size, c.expected) << c.source.label;
    }
  }
  std::uint32_t size = 99;
  EXPECT_EQ(convertedTextSize(nullptr, int32sValue, 0, stringValue, &size, 0), 12);
  EXPECT_EQ(size, 0u);
}

TEST(ValueConversionTest, ConvertToNewBuffer) {
  struct Case {
    Value source;
    std::uint32_t dest;
    DbError code;
    const char* text;  // for text destinations
  } cases[] = {
      {TEXT("abc"), stringValue, 0, "abc"},
      {TEXT("abc", memoValue), stringValue, 0, "abc"},
      {NARROW("n\xC3\xA4"), memoValue, 0, "n\xC3\xA4"},
      {I32(-5), stringValue, 0, "-5"},
      {DT(2451544, 46800, 1000000), stringValue, 0, "2000-01-01 13:00:00.001"},
      {I32(300), int8sValue, 600, nullptr},
      {I32(30), int8sValue, 0, nullptr},
      {F64(1e-80), stringValue, 600, nullptr},
      {I32(1), blobValue, 12, nullptr},
      // No data layout: nothing could free the buffer.
      {TIME(5), 12, 600, nullptr},
      {make<std::int32_t>(12, 0, "type 12"), 12, 600, nullptr},
      {UNKNOWN(), 50, 600, nullptr},
  };
  for (const Case& c : cases) {
    // Starts as a pointer that is not null, so the check after a failure proves that the function
    // itself resets it. It is not a real address and must not be read or freed.
    void* buffer = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        convertToNewBuffer(c.source.data(), c.source.type, c.source.flags, &buffer, c.dest, 65001),
        c.code)
        << c.source.label;
    if (c.code != 0) {
      EXPECT_EQ(buffer, nullptr) << c.source.label;
      continue;
    }
    ASSERT_NE(buffer, nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(utf8FromWide(static_cast<char16_t*>(buffer)), c.text) << c.source.label;
    } else {
      // Reached just by the row that converts 30 to int8sValue, the one success without a text.
      // Another such row would need its own expected value.
      EXPECT_EQ(*static_cast<std::int8_t*>(buffer), 30);
    }
    // The caller owns the new buffer and releases it by destination type, not by source type. That
    // is why types without a layout must be refused above, even when source and destination are
    // the same.
    freeData(buffer, c.dest);
  }
}

// Narrow text read as another type is widened first: a short text on the
// stack, a long one in a buffer that memory may refuse (10).
TEST(ValueConversionTest, NarrowSourcesAreWidenedFirst) {
  // A hundred digits whose value is still 7. The length forces the allocated buffer, while the
  // number fits, so a failure can't come from the range.
  const std::string longDigits = std::string(99, '0') + "7";
  const struct Case {
    Value source;
    std::int32_t expected;
    DbError withoutMemory;
  } cases[] = {{NARROW("123"), 123, 0}, {NARROW(longDigits.c_str()), 7, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(convert(c.source, int32sValue).as<std::int32_t>(), c.expected) << c.source.label;
    // Makes the next host allocation fail; -1 switches this off again. The reset comes right after
    // the conversion, so the failure can't reach later code or other tests.
    failHostAllocationAfter(0);
    const Converted out = convert(c.source, int32sValue);
    failHostAllocationAfter(-1);
    EXPECT_EQ(out.code, c.withoutMemory) << c.source.label;
    if (out.code == 0) {
      EXPECT_EQ(out.as<std::int32_t>(), c.expected) << c.source.label;
    }
  }
}

TEST(ValueConversionTest, ConvertToNewBufferOutOfMemory) {
  const Value sources[] = {TEXT("abc"), NARROW("abc"), I32(5)};
  for (const Value& source : sources) {
    // Lets no allocation succeed, then one. A source that needs a single buffer succeeds in the
    // second round; one that needs more fails again, at a later point where the first buffer
    // already exists.
    for (long successes : {0L, 1L}) {
      void* buffer = nullptr;
      failHostAllocationAfter(successes);
      const DbError code =
          convertToNewBuffer(source.data(), source.type, source.flags, &buffer, stringValue, 65001);
      failHostAllocationAfter(-1);
      if (code == 0) {
        // Success needs at least one allocation for the result, so it must not happen in the round
        // with none.
        EXPECT_GE(successes, 1) << source.label;
        freeData(buffer, stringValue);
        continue;
      }
      EXPECT_EQ(code, 10) << source.label;
      EXPECT_EQ(buffer, nullptr) << source.label;
    }
  }
}

}  // namespace
}  // namespace vldb
