// Stored procedures' parameters: the conversion of values into the bytes a
// parameter receives, DbFetchTableParameters over both parameter records,
// and DbFetchTableFields for a procedure with values applied, over the
// scripted legacy library (which notes what the procedure received and
// counts records given back with values still attached).

#include "driver/procedure_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver/catalog_fixture.h"
#include "driver/table_info.h"
#include "model/host_records.h"

namespace vldb::testing {
namespace {

// Checks how values given for a stored procedure's parameters turn into bytes, how parameter
// records become ParameterInfo lists, and what the scripted library receives when fields are
// fetched with values applied. Table-driven tests call parameterBytes and parameterValueType
// directly; the fixture tests go through fetchTableParameters and fetchTableFields instead.
// ProcedureTest runs its tests with the extended entry points present and again with them removed,
// so the driver has to use the plain record. The fixture owns the returned lists, frees them
// before another request and in its destructor, and there also checks that no record went back
// with values attached. Tests that make a give-back fail must correct the scripted library's
// bookkeeping themselves.
constexpr std::uint32_t kCodePage = 1252;

// Copies the object's own bytes in host order, so the template type decides the length: bytesOf(5)
// gives four bytes, bytesOf<std::int16_t>(5) gives two. Name the type wherever a literal would
// deduce a different one.
template <class T>
std::string bytesOf(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Joins 16-bit values without padding, which is the layout expected for dates and times:
// shorts({2000, 1, 1}) is six bytes holding year, month and day.
std::string shorts(std::initializer_list<std::int16_t> values) {
  std::string bytes;
  for (std::int16_t v : values) bytes += bytesOf(v);
  return bytes;
}

// Text with its NUL, as the legacy driver receives it.
std::string nul(const std::string& s) { return std::string(s.c_str(), s.size() + 1); }

// A single value holding `data` (kept by the case) of `type`.
struct Held {
  // Tells how the bytes in data are to be read; nothing here checks that the two agree.
  std::uint32_t type;
  std::string data;  // host layout
  // The returned DbValue points into data, so it is usable while this Held lives and data stays
  // unchanged. The const_cast is there because DbValue takes a non-const pointer; the bytes
  // themselves belong to this Held.
  DbValue value() const {
    return DbValue{sizeof(DbValue), kindSingle, type, const_cast<char*>(data.data())};
  }
};

// A part that the value lacks is passed as -1, as the rows below do with the seconds of a date and
// the day of a time. Day 2451544 stands for 1 January 2000 in this count.
Held dateTime(std::uint32_t type, std::int32_t day, std::int32_t seconds) {
  return {type, bytesOf(DbDateTime{day, seconds, 0})};
}
// The length is in bytes and includes the two-byte NUL: "café" has four characters, so 2 * (4 + 1)
// = 10 bytes are kept.
Held wide(const std::u16string& s) {
  return {stringValue, std::string(reinterpret_cast<const char*>(s.c_str()), 2 * (s.size() + 1))};
}

// One row of the conversion table. A row that succeeds gives the expected bytes and leaves refusal
// at its default; a refused row gives std::nullopt and the reason.
struct BytesCase {
  const char* label;
  Held value;
  std::int16_t sqlType;
  // Limits the digits of numeric text, with the scale taken out of it: size 8 and scale 2 leave
  // six digits before the point. Zero or a negative size sets no limit in the rows below, as 1.5
  // with size 0 and scale 40 shows.
  std::int32_t size;
  // Digits after the point in numeric text. A negative scale counts as none, so 2.4 with scale -3
  // gives "2".
  std::int16_t scale;
  // Compared as an optional, so a refusal and an empty string are different results.
  std::optional<std::string> expected;
  ParameterRefusal refusal = ParameterRefusal::none;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing row would be printed
// as a dump of the struct's bytes instead of its label.
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.label; }

class ParameterBytesTest : public ::testing::TestWithParam<BytesCase> {};

// Runs one row through parameterBytes and compares both the bytes and the reason.
TEST_P(ParameterBytesTest, ConvertsByValueOrRefuses) {
  const BytesCase& c = GetParam();
  const DbValue value = c.value.value();
  // Starts at a value that a successful row does not expect, so such a row passes only if
  // parameterBytes itself sets the reason to none.
  ParameterRefusal refusal = ParameterRefusal::unsupported;
  const std::optional<std::string> bytes =
      parameterBytes(value, c.sqlType, c.size, c.scale, kCodePage, refusal);
  EXPECT_EQ(bytes, c.expected);
  EXPECT_EQ(refusal, c.refusal);
}

// Shorthand for the two most frequent sources, a signed 32-bit integer and a double.
const Held int32Of(std::int32_t v) { return {int32sValue, bytesOf(v)}; }
const Held numberOf(double v) { return {numberValue, bytesOf(v)}; }

// Text is rounded and integers are truncated: 3.14159 at scale 2 gives "3.14", while -2.9 as an
// integer gives -2. Currency counts ten-thousandths, so 12345 is 1.2345 and becomes "1.23". The
// digit limit applies after rounding: 999999.99 fits size 8 and scale 2, but 999999.999 rounds to
// 1000000.00 and is refused. For times, 45296 seconds are 12 * 3600 + 34 * 60 + 56. A date-time
// without a day, or with day 0, falls on 1 January 1900.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, ParameterBytesTest,
    ::testing::Values(
        // Integers.
        BytesCase{"IntegerToNumericText", int32Of(5), 2, 10, 2, nul("5.00")},
        BytesCase{"Int16ToDecimalText", {int16sValue, bytesOf<std::int16_t>(-7)}, 3, 4, 1,
                  nul("-7.0")},
        BytesCase{"IntegerToInteger", int32Of(-70000), 4, 0, 0, bytesOf<std::int32_t>(-70000)},
        BytesCase{"IntegerToReal", {int8uValue, bytesOf<std::uint8_t>(200)}, 7, 0, 0,
                  bytesOf(200.0f)},
        BytesCase{"IntegerToSmallInteger", {int8sValue, bytesOf<std::int8_t>(-3)}, 5, 0, 0,
                  bytesOf<std::int16_t>(-3)},
        BytesCase{"IntegerToFloat", {int16uValue, bytesOf<std::uint16_t>(65535)}, 6, 0, 0,
                  bytesOf(65535.0)},
        BytesCase{"IntegerToDouble", {int32uValue, bytesOf<std::uint32_t>(4000000000u)}, 8, 0,
                  0, bytesOf(4000000000.0)},
        BytesCase{"IntegerToBit", int32Of(1), -7, 0, 0, std::string(1, '\1')},
        BytesCase{"IntegerToTinyInteger", int32Of(-2), -6, 0, 0, std::string(1, '\xfe')},
        // Floating values and currency, by value: never a hundredfold one.
        BytesCase{"FloatToNumericRoundsToScale", numberOf(3.14159), 2, 8, 2, nul("3.14")},
        BytesCase{"CurrencyToNumeric", {currencyValue, bytesOf<std::int64_t>(12345)}, 2, 10, 2,
                  nul("1.23")},
        BytesCase{"FloatToIntegerTruncates", numberOf(-2.9), 4, 0, 0, bytesOf<std::int32_t>(-2)},
        BytesCase{"FloatToSmallIntegerTruncates", numberOf(7.9), 5, 0, 0,
                  bytesOf<std::int16_t>(7)},
        BytesCase{"FloatToFloat", numberOf(2.5), 6, 0, 0, bytesOf(2.5)},
        BytesCase{"FloatToDouble", numberOf(2.5), 8, 0, 0, bytesOf(2.5)},
        BytesCase{"FloatToReal", numberOf(2.5), 7, 0, 0, bytesOf(2.5f)},
        BytesCase{"FloatToTinyIntegerTruncates", numberOf(-1.5), -6, 0, 0,
                  std::string(1, '\xff')},
        BytesCase{"FloatToBit", numberOf(1.0), -7, 0, 0, std::string(1, '\1')},
        // Booleans, dates, times and strings.
        BytesCase{"BooleanToAnyType", {booleanValue, bytesOf<std::int16_t>(1)}, 12, 0, 0,
                  bytesOf<std::int16_t>(1)},
        BytesCase{"DateToDate", dateTime(dateValue, 2451544, -1), 9, 0, 0,
                  shorts({2000, 1, 1})},
        BytesCase{"TimeToTime", dateTime(timeValue, -1, 3723), 10, 0, 0, shorts({1, 2, 3})},
        BytesCase{"DayZeroToTimestamp", dateTime(dateTimeValue, 0, 45296), 11, 0, 0,
                  shorts({1900, 1, 1, 12, 34, 56}) + bytesOf<std::uint32_t>(0)},
        BytesCase{"DateToTimestampAtMidnight", dateTime(dateValue, 2451545, -1), 11, 0, 0,
                  shorts({2000, 1, 2, 0, 0, 0}) + bytesOf<std::uint32_t>(0)},
        BytesCase{"DateTimeToDate", dateTime(dateTimeValue, -1, 10), 9, 0, 0,
                  shorts({1900, 1, 1})},
        BytesCase{"StringInTheCodePage", wide(u"caf\u00e9"), 12, 0, 0, nul("caf\xe9")},
        // Text sizes that no buffer limits.
        BytesCase{"LargestSize", numberOf(3.14159), 2, std::numeric_limits<std::int32_t>::max(),
                  2, nul("3.14")},
        BytesCase{"NegativeSizeAddsNoBlanks", numberOf(3.14159), 2, -5, 2, nul("3.14")},
        BytesCase{"NegativeScaleGivesNoDecimals", numberOf(2.4), 2, 5, -3, nul("2")},
        BytesCase{"LongScale", numberOf(1.5), 2, 0, 40, nul("1." + std::string("5") +
                                                                std::string(39, '0'))},
        BytesCase{"ExactlyTheDigitsOfTheSize", numberOf(999999.99), 2, 8, 2, nul("999999.99")},
        BytesCase{"FractionNeedsNoIntegerDigit", numberOf(0.5), 2, 2, 2, nul("0.50")},
        // Values their parameter's type cannot hold.
        BytesCase{"TooManyDigits", numberOf(1234567.0), 2, 8, 2, std::nullopt,
                  ParameterRefusal::outOfRange},
        BytesCase{"RoundedPastTheDigits", numberOf(999999.999), 2, 8, 2, std::nullopt,
                  ParameterRefusal::outOfRange},
        BytesCase{"Unsigned32ToInteger", {int32uValue, bytesOf<std::uint32_t>(3000000000u)}, 4,
                  0, 0, std::nullopt, ParameterRefusal::outOfRange},
        BytesCase{"IntegerToSmallInteger", int32Of(40000), 5, 0, 0, std::nullopt,
                  ParameterRefusal::outOfRange},
        BytesCase{"IntegerToTinyInteger", int32Of(300), -6, 0, 0, std::nullopt,
                  ParameterRefusal::outOfRange},
        BytesCase{"FloatToInteger", numberOf(1e10), 4, 0, 0, std::nullopt,
                  ParameterRefusal::outOfRange},
        BytesCase{"NotANumber", numberOf(std::nan("")), 4, 0, 0, std::nullopt,
                  ParameterRefusal::outOfRange},
        BytesCase{"FloatToReal", numberOf(1e39), 7, 0, 0, std::nullopt,
                  ParameterRefusal::outOfRange},
        BytesCase{"InfinityToNumeric", numberOf(HUGE_VAL), 2, 0, 0, std::nullopt,
                  ParameterRefusal::outOfRange},
        BytesCase{"YearBeyond16Bits", dateTime(dateValue, 50000000, -1), 9, 0, 0, std::nullopt,
                  ParameterRefusal::outOfRange},
        BytesCase{"TextWithoutCodePageForm", wide(u"\u4e2d"), 12, 0, 0, std::nullopt,
                  ParameterRefusal::noText},
        // Every other combination.
        BytesCase{"Integer64", {int64sValue, bytesOf<std::int64_t>(1)}, 4, 0, 0, std::nullopt,
                  ParameterRefusal::unsupported},
        BytesCase{"IntegerToDate", int32Of(1), 9, 0, 0, std::nullopt,
                  ParameterRefusal::unsupported},
        BytesCase{"FloatToText", numberOf(1.0), 12, 0, 0, std::nullopt,
                  ParameterRefusal::unsupported},
        BytesCase{"DateToInteger", dateTime(dateValue, 1, -1), 4, 0, 0, std::nullopt,
                  ParameterRefusal::unsupported},
        BytesCase{"Memo", {memoValue, std::string(2, '\0')}, 12, 0, 0, std::nullopt,
                  ParameterRefusal::unsupported},
        BytesCase{"IntegerToBigInteger", int32Of(1), -5, 0, 0, std::nullopt,
                  ParameterRefusal::unsupported}),
    [](const ::testing::TestParamInfo<BytesCase>& info) {
      // The index keeps the names unique, which GoogleTest requires: labels such as FloatToReal
      // and IntegerToSmallInteger occur both among the accepted rows and among the refused ones.
      return std::string(info.param.label) + "_" + std::to_string(info.index);
    });

TEST(ParameterValueTypeTest, EverySqlType) {
  // Pairs of SQL type and expected value type. The codes 0, 13 and -8 lie outside the mapped ones
  // and give 255, so 255 is the answer for a type that has no counterpart.
  const std::vector<std::pair<std::int16_t, std::uint32_t>> table = {
      {-7, 8}, {-6, 0}, {-5, 17}, {-4, 14}, {-3, 11}, {-2, 11}, {-1, 13}, {1, 11}, {2, 16},
      {12, 11}, {3, 16}, {4, 4}, {5, 2}, {6, 6}, {7, 6}, {8, 6}, {9, 9}, {10, 10}, {11, 15},
      {0, 255}, {13, 255}, {-8, 255}};
  // The SQL type is streamed into the failure text because the loop would otherwise not tell which
  // pair failed.
  for (const auto& [sqlType, valueType] : table)
    EXPECT_EQ(parameterValueType(sqlType), valueType) << sqlType;
}

// ---- Over the scripted library, in the extended form and in the plain one ----

using Parameter = ScriptedLegacy::Parameter;
using Received = ScriptedLegacy::ReceivedValue;

// Uses WithParamInterface beside CatalogTest instead of TestWithParam, since the latter would
// bring in a second ::testing::Test base. The parameter is true for the extended record and false
// for the plain one.
class ProcedureTest : public CatalogTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool extended() const { return GetParam(); }
  // Removing the two extended parameter-record entry points is what selects the plain form. The
  // extended fetch with values applied is left in place, so a test that counts
  // SQLFetchDataFileInfoVer70 in the plain form also shows that this choice follows the form of
  // the parameter record.
  void SetUp() override {
    if (!extended()) {
      legacy.removeEntryPoint(OLD_DB::SQLFetchStdProcParamInfoExIndex);
      legacy.removeEntryPoint(OLD_DB::SQLFreeStdProcParamInfoExIndex);
    }
  }
  // Runs after the test body but before CatalogTest is destroyed, so legacy is still there to be
  // asked. A test that frees a list itself must reset the pointer and count, or the list would be
  // freed twice here.
  ~ProcedureTest() override {
    freeParametersList(count, list);
    freeFieldList(fieldCount, fields);
    // Covers the failing paths of the derived tests too: wherever a fetch stops, the driver must
    // take its values out of the record before giving it back.
    EXPECT_EQ(legacy.valuesLeftAttached, 0) << "records given back with values attached";
  }

  // Registers a procedure with one result column, "result", and the given parameters, then
  // describes it to the host side. The library lists it as dbo.Proc(p) while the host names it
  // dbo.p, so reaching it depends on these two spellings being matched on the way.
  void addProcedure(std::vector<Parameter> parameters) {
    ScriptedLegacy::Table table{"dbo.Proc(p)", 2, {{"result", 4, 4}}, "p", 2};
    table.parameters = std::move(parameters);
    legacy.tables.push_back(table);
    procedure = hostTable(u"p", u"dbo.p");
    // Without this type the driver would treat the object as having no parameters, as the test
    // with a plain table shows.
    procedure.tableType = TableType_StoredProcedure;
  }

  // Gives back the list of the previous call first and clears the pair, so one test can list
  // several times without leaking and a null list afterwards is not a leftover.
  DbError listParameters() {
    freeParametersList(count, list);
    list = nullptr;
    count = 0;
    return fetchTableParameters(*driver, server(), &procedure, &count, &list, &error);
  }

  // Frees the previous fields, then asks again with n values. The error and the field list stay in
  // the fixture for the test to inspect.
  DbError fetchFields(std::vector<DbValue*> values, std::uint32_t n) {
    freeFieldList(fieldCount, fields);
    fields = nullptr;
    fieldCount = 0;
    // Each value is paired with the same zeroed description. The scale and type that shape the
    // received bytes must therefore come from the procedure's own record, not from what the host
    // passes in.
    descriptions.assign(values.size(), &description);
    return fetchTableFields(*driver, server(), &procedure, n, descriptions.data(),
                            values.data(), &fieldCount, &fields, &error);
  }
  DbError fetchFields(std::vector<DbValue*> values) {
    return fetchFields(values, static_cast<std::uint32_t>(values.size()));
  }

  // Name under which the scripted library counts the give-back of the parameter record in the
  // current form.
  const char* freeRecord() const {
    return extended() ? "SQLFreeStdProcParamInfoEx" : "SQLFreeStdProcParamInfo";
  }
  // Name of the call that fetches the field information once the values are in the record.
  // fetchAppliedIndex gives the same entry point as an index, for making it fail.
  const char* fetchApplied() const {
    return extended() ? "SQLFetchDataFileInfoVer70Ex" : "SQLFetchDataFileInfoVer70";
  }
  OLD_DB::EntryPointIndex fetchAppliedIndex() const {
    return extended() ? OLD_DB::SQLFetchDataFileInfoVer70ExIndex
                      : OLD_DB::SQLFetchDataFileInfoVer70Index;
  }

  TableInfo procedure{};
  std::uint32_t count = 0;
  ParameterInfo** list = nullptr;
  std::uint32_t fieldCount = 0;
  FieldInfo** fields = nullptr;
  // Stays zeroed; it merely makes the description pointers non-null, because null descriptions are
  // refused when there are values.
  ParameterInfo description{};
  std::vector<ParameterInfo*> descriptions;
};

// A numeric parameter of size 8 and scale 2, and a text one.
std::vector<Parameter> numericAndText() {
  // After the name come the SQL type, the legacy type, the size, the scale and the length. SQL
  // type 2 and legacy type 6 differ on purpose in the tests' results: the extended form reports 16
  // and the plain one 6.
  Parameter numeric{"@amount", 2, 6, 8, 2, 8};
  // Nine different numbers show where each attribute ends up: the first in parameterValue1, the
  // third in parameterValue2, the ninth in mayHaveNoValue, and the other six in order in
  // parameterValues.
  numeric.attributes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Parameter name{"@name", 12, 11, 20, 0, 20};
  // Appears in the description for the extended form alone; the plain form leaves parameterText
  // null.
  name.secondText = "the customer";
  return {numeric, name};
}

TEST_P(ProcedureTest, ParametersAreDescribedFromTheirRecord) {
  addProcedure(numericAndText());
  ASSERT_EQ(listParameters(), 0);
  ASSERT_EQ(count, 2u);
  const ParameterInfo& numeric = *list[0];
  const ParameterInfo& name = *list[1];
  EXPECT_EQ(text(numeric.parameterName), "@amount");
  EXPECT_EQ(numeric.parameterFlag, 1);
  EXPECT_EQ(numeric.precision, 8);
  EXPECT_EQ(text(name.parameterName), "@name");
  // The forms take the value type from different places. The extended one derives it from the SQL
  // type (2 gives 16) and reports no size; the plain one uses the legacy type and a size, which
  // for text doubles the declared length, 20 to 40.
  if (extended()) {
    EXPECT_EQ(numeric.valueType, 16u);
    EXPECT_EQ(numeric.valueSize, 0u);
    EXPECT_EQ(numeric.parameterText, nullptr);  // a 40-byte record has no second text
    EXPECT_EQ(numeric.mayHaveNoValue, 9);
    EXPECT_EQ(numeric.parameterValue1, 1);
    EXPECT_EQ(numeric.parameterValue2, 3);
    // Copied into a vector so that the six numbers are compared, and printed on failure, as one.
    const std::vector<std::int16_t> values(numeric.parameterValues,
                                           numeric.parameterValues + 6);
    EXPECT_EQ(values, (std::vector<std::int16_t>{2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(name.valueType, 11u);
    EXPECT_EQ(name.valueSize, 0u);
    EXPECT_EQ(text(name.parameterText), "the customer");
  } else {
    EXPECT_EQ(numeric.valueType, 6u);
    EXPECT_EQ(numeric.valueSize, 8u);
    EXPECT_EQ(name.valueType, 11u);
    EXPECT_EQ(name.valueSize, 40u);  // twice the declared length
    EXPECT_EQ(name.parameterText, nullptr);
  }
  // One listing must give its record back once and close its file once; the counts cover the whole
  // test, which lists a single time.
  EXPECT_EQ(legacy.count(freeRecord()), 1);
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 1);
}

// Goes through the ways of having no parameters that still count as success, and then a reported
// count smaller than the real one.
TEST_P(ProcedureTest, TablesAndMissingRecordsHaveNoParameters) {
  addProcedure(numericAndText());
  TableInfo table = hostTable(u"t", u"t");
  table.tableType = TableType_Table;
  // Markers that show what the call writes: list has to become null, while count must keep its 77.
  count = 77;
  // Not a real list, so it must not be freed; the call below replaces it with null before anything
  // in the fixture could try.
  list = reinterpret_cast<ParameterInfo**>(&table);
  EXPECT_EQ(fetchTableParameters(*driver, server(), &table, &count, &list, &error), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 77u);  // not written for a table
  // Puts count back in step with the null list before listParameters hands the pair to
  // freeParametersList.
  count = 0;
  EXPECT_EQ(legacy.calls.size() > 0, true);
  // Calls have been made to the library by now, but none that opens a data file: a table is
  // answered without looking at it.
  EXPECT_EQ(legacy.count("SQLOpenDataFileIfRecognizedVer19"), 0);
  // The library reports success yet hands out no record, which is an empty list and not an error.
  legacy.nullParameterRecords = true;
  EXPECT_EQ(listParameters(), 0);
  EXPECT_EQ(list, nullptr);
  legacy.nullParameterRecords = false;
  // A negative count is taken as zero rather than used as a length.
  legacy.reportedParameterCount = -3;
  EXPECT_EQ(listParameters(), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
  // The reported count rules: of the two parameters the first is listed and the second is left
  // out.
  legacy.reportedParameterCount = 1;  // fewer than there are
  EXPECT_EQ(listParameters(), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(text(list[0]->parameterName), "@amount");
  EXPECT_TRUE(legacy.openFiles.empty());
}

TEST_P(ProcedureTest, BadRequestsAndFailingCallsGiveEverythingBack) {
  addProcedure(numericAndText());
  // A null server, a null procedure and a null place for the list are each answered with 12.
  EXPECT_EQ(fetchTableParameters(*driver, nullptr, &procedure, &count, &list, &error), 12);
  EXPECT_EQ(fetchTableParameters(*driver, server(), nullptr, &count, &list, &error), 12);
  EXPECT_EQ(fetchTableParameters(*driver, server(), &procedure, &count, nullptr, &error), 12);
  const OLD_DB::EntryPointIndex fetch = extended() ? OLD_DB::SQLFetchStdProcParamInfoExIndex
                                                   : OLD_DB::SQLFetchStdProcParamInfoIndex;
  const OLD_DB::EntryPointIndex free = extended() ? OLD_DB::SQLFreeStdProcParamInfoExIndex
                                                  : OLD_DB::SQLFreeStdProcParamInfoIndex;
  // From here one step after another is made to fail: reading the record, giving it back, closing
  // the file, and recognising the name. The library's message has to reach the caller each time.
  legacy.fail(fetch, OLD_DB::physDbFailed, u"no parameters");
  EXPECT_EQ(listParameters(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"no parameters");
  EXPECT_EQ(list, nullptr);
  // Failures stay armed until cleared, so the next step would otherwise stop at this one again.
  legacy.failures.clear();
  // The parameters have been read by the time the give-back fails, but the caller still gets the
  // failure and no list.
  legacy.fail(free, OLD_DB::physDbFailed, u"kept");
  EXPECT_EQ(listParameters(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"kept");
  EXPECT_EQ(list, nullptr);
  legacy.failures.clear();
  // A refused give-back leaves the record counted as handed out, so the test settles the count
  // itself. The record and two names make 3; the extended form adds the second text of @name.
  legacy.outstanding -= extended() ? 4 : 3;  // the refused record, its names and second text
  legacy.handedOut.records.clear();
  legacy.fail(OLD_DB::SQLCloseDataFileIndex, OLD_DB::physDbFailed, u"cannot close");
  EXPECT_EQ(listParameters(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"cannot close");
  EXPECT_EQ(list, nullptr);
  legacy.failures.clear();
  legacy.openFiles.clear();  // the scripted close failed before closing
  // The literal is cast because qualifiedName is not const; the name matches no scripted table, so
  // opening itself fails.
  procedure.qualifiedName = const_cast<char16_t*>(u"dbo.unknown");
  EXPECT_EQ(listParameters(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"not recognised");
}

TEST_P(ProcedureTest, ListingRunsShortOfMemoryAtEveryAllocation) {
  // The check below runs after each attempt. An answer of 0 must come with both parameters,
  // another answer with no list, and in either case no file may stay open.
  addProcedure(numericAndText());
  everyAllocationFailing([&] { return listParameters(); },
                         [&](DbError answer) {
                           if (answer == 0) {
                             EXPECT_EQ(count, 2u);
                           } else {
                             EXPECT_EQ(list, nullptr);
                           }
                           EXPECT_TRUE(legacy.openFiles.empty());
                           // Freed and reset here, because listParameters frees whatever list
                           // still holds when the next attempt begins.
                           freeParametersList(count, list);
                           list = nullptr;
                           count = 0;
                         });
}

// ---- Fields of a procedure with its values applied ----

TEST_P(ProcedureTest, TheProcedureReceivesTheValueTheUserGave) {
  addProcedure(numericAndText());
  // The DbValue keeps a pointer to this variable, so number and name have to live until
  // fetchFields has returned.
  double number = 3.14159;
  DbValue amount{sizeof(DbValue), kindSingle, numberValue, &number};
  char16_t name[] = u"Ann";
  DbValue customer{sizeof(DbValue), kindSingle, stringValue, name};
  ASSERT_EQ(fetchFields({&amount, &customer}), 0) << text(error ? error->message : nullptr);
  ASSERT_EQ(fieldCount, 1u);
  EXPECT_EQ(text(fields[0]->fieldName), "result");
  // One inner vector per parameter, holding its value entries. The number arrives as text rounded
  // to scale 2 in both forms, although the plain record's legacy type is 6: the SQL type decides
  // the conversion.
  const std::vector<std::vector<Received>> expected = {{{nul("3.14")}}, {{nul("Ann")}}};
  EXPECT_EQ(legacy.receivedValues, expected);
  EXPECT_EQ(legacy.count(fetchApplied()), 1);
  // The first information is given back before the one with the values.
  EXPECT_EQ(legacy.count("SQLFreeDataFileInfo"), 2);
  // Listing and applying share a single record and a single open file.
  EXPECT_EQ(legacy.count(freeRecord()), 1);
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 1);
}

TEST_P(ProcedureTest, WithoutValuesTheRecordGoesBackAsItCame) {
  addProcedure(numericAndText());
  ASSERT_EQ(fetchFields({}), 0);
  EXPECT_EQ(fieldCount, 1u);
  // What an untouched record looks like depends on the form: the extended one has an empty list of
  // values per parameter, the plain one a single entry with nothing in it.
  if (extended()) {
    EXPECT_EQ(legacy.receivedValues, (std::vector<std::vector<Received>>{{}, {}}));
  } else {
    const std::vector<std::vector<Received>> none = {{{}}, {{}}};
    EXPECT_EQ(legacy.receivedValues, none);
  }
  EXPECT_EQ(legacy.count(freeRecord()), 1);
}

// Values are matched to parameters by position, so a third value has no parameter to go to and is
// dropped without an error.
TEST_P(ProcedureTest, MoreValuesThanParametersWriteOnlyThoseThereAreRoomFor) {
  addProcedure(numericAndText());
  double number = 2;
  DbValue amount{sizeof(DbValue), kindSingle, numberValue, &number};
  char16_t name[] = u"Bo";
  DbValue customer{sizeof(DbValue), kindSingle, stringValue, name};
  DbValue extra{sizeof(DbValue), kindSingle, numberValue, &number};
  ASSERT_EQ(fetchFields({&amount, &customer, &extra}), 0);
  const std::vector<std::vector<Received>> expected = {{{nul("2.00")}}, {{nul("Bo")}}};
  EXPECT_EQ(legacy.receivedValues, expected);
  // Fewer values than parameters: the rest stay without.
  ASSERT_EQ(fetchFields({&amount}), 0);
  // Shows the state after the second fetch alone: @amount has its value, and @name looks just as
  // it does when no values are given.
  if (extended())
    EXPECT_EQ(legacy.receivedValues,
              (std::vector<std::vector<Received>>{{{nul("2.00")}}, {}}));
  else
    EXPECT_EQ(legacy.receivedValues,
              (std::vector<std::vector<Received>>{{{nul("2.00")}}, {{}}}));
}

TEST_P(ProcedureTest, AValueOutOfRangeIsRefusedWithAMessage) {
  addProcedure(numericAndText());
  // Nine digits before the point, where size 8 and scale 2 leave room for six.
  double number = 123456789;
  DbValue amount{sizeof(DbValue), kindSingle, numberValue, &number};
  EXPECT_EQ(fetchFields({&amount}), mapLegacyResult(OLD_DB::physDbInvalidRequest));
  EXPECT_EQ(takeMessage(), u"The value of parameter @amount is out of the range of its type");
  // The refusal comes before the procedure is asked for its fields, so no half-filled record is
  // applied; the file is closed all the same.
  EXPECT_EQ(legacy.count(fetchApplied()), 0);
  EXPECT_TRUE(legacy.openFiles.empty());
}

TEST_P(ProcedureTest, FailuresPartWayCloseTheFileAndRemoveTheValues) {
  addProcedure(numericAndText());
  double number = 1;
  DbValue amount{sizeof(DbValue), kindSingle, numberValue, &number};
  // An entry point to break, and which of its calls within one fetch, counted from 1.
  struct Step {
    OLD_DB::EntryPointIndex index;
    int fromCall;
  };
  const OLD_DB::EntryPointIndex fetch = extended() ? OLD_DB::SQLFetchStdProcParamInfoExIndex
                                                   : OLD_DB::SQLFetchStdProcParamInfoIndex;
  // The Nth call of an entry point within one fetch: SQLFreeDataFileInfo
  // gives back the first information, then the one with the values.
  const std::vector<Step> steps = {{OLD_DB::SQLOpenDataFileIfRecognizedVer19Index, 1},
                                   {fetch, 1},
                                   {OLD_DB::SQLFreeDataFileInfoIndex, 1},
                                   {fetchAppliedIndex(), 1},
                                   {OLD_DB::SQLFreeDataFileInfoIndex, 2},
                                   {OLD_DB::SQLCloseDataFileIndex, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(OLD_DB::entryPointNames[step.index]) + " call " +
                 std::to_string(step.fromCall));
    // The library counts calls over the whole test, so the call to break is found relative to
    // this. If an entry point has been called 3 times already, call 2 of the next fetch is number
    // 5.
    const int before = legacy.count(OLD_DB::entryPointNames[step.index]);
    legacy.fail(step.index, OLD_DB::physDbFailed, u"broken", before + step.fromCall);
    EXPECT_EQ(fetchFields({&amount}), mapLegacyResult(OLD_DB::physDbFailed));
    EXPECT_EQ(takeMessage(), u"broken");
    legacy.failures.clear();
    // The library refused to take this information back, so it still counts three pieces as
    // outstanding; without the correction the zero check below would fail for the wrong reason.
    if (step.index == OLD_DB::SQLFreeDataFileInfoIndex) {
      legacy.outstanding -= 3;  // the refused information: block, name and field name
    }
    // The scripted close fails before it closes, so the entry has to be dropped by hand.
    if (step.index == OLD_DB::SQLCloseDataFileIndex) legacy.openFiles.clear();
    EXPECT_TRUE(legacy.openFiles.empty());
    // Checked inside the loop, so that a leak is reported under the step that caused it.
    EXPECT_EQ(legacy.outstanding, 0);
  }
}

// The record is given back with the value already taken out; the fixture's destructor checks that.
// Its failure becomes the answer of the whole fetch, and the file is still closed.
TEST_P(ProcedureTest, AFailingGiveBackOfTheRecordIsReported) {
  addProcedure(numericAndText());
  double number = 1;
  DbValue amount{sizeof(DbValue), kindSingle, numberValue, &number};
  const OLD_DB::EntryPointIndex free = extended() ? OLD_DB::SQLFreeStdProcParamInfoExIndex
                                                  : OLD_DB::SQLFreeStdProcParamInfoIndex;
  legacy.fail(free, OLD_DB::physDbFailed, u"kept");
  EXPECT_EQ(fetchFields({&amount}), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"kept");
  EXPECT_TRUE(legacy.openFiles.empty());
  legacy.failures.clear();
  // The same correction as after a refused record in a listing: 3 pieces, or 4 with the second
  // text.
  legacy.outstanding -= extended() ? 4 : 3;  // the refused record, its names and second text
  legacy.handedOut.records.clear();
}

TEST_P(ProcedureTest, WithoutParameterEntryPointsThereIsNothingToRead) {
  // In the plain form SetUp has removed this one already, so removing an entry point twice has to
  // be harmless.
  legacy.removeEntryPoint(OLD_DB::SQLFetchStdProcParamInfoExIndex);
  legacy.removeEntryPoint(OLD_DB::SQLFetchStdProcParamInfoIndex);
  addProcedure(numericAndText());
  // Even without values the fields of a procedure are reached through its parameter record, so the
  // absence of both forms ends the request.
  EXPECT_EQ(fetchFields({}), DbError_NotFound);
  EXPECT_TRUE(legacy.openFiles.empty());
}

// Covers reading the record, converting both values, applying them and building the field list.
// The check frees the fields itself so that the next attempt starts with none.
TEST_P(ProcedureTest, FieldsWithValuesRunShortOfMemoryAtEveryAllocation) {
  addProcedure(numericAndText());
  double number = 3.14159;
  DbValue amount{sizeof(DbValue), kindSingle, numberValue, &number};
  char16_t name[] = u"Ann";
  DbValue customer{sizeof(DbValue), kindSingle, stringValue, name};
  everyAllocationFailing([&] { return fetchFields({&amount, &customer}); },
                         [&](DbError answer) {
                           if (answer == 0) {
                             EXPECT_EQ(fieldCount, 1u);
                           }
                           EXPECT_TRUE(legacy.openFiles.empty());
                           freeFieldList(fieldCount, fields);
                           fields = nullptr;
                           fieldCount = 0;
                         });
}

INSTANTIATE_TEST_SUITE_P(ExtendedAndPlain, ProcedureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Replaces the default suffixes 0 and 1, so that test names tell the
                           // form.
                           return info.param ? "Extended" : "Plain";
                         });

// ---- Ranges and lists: the extended record only ----

class ExtendedValuesTest : public ProcedureTest {};

// Reads the entries as lower bytes, upper bytes, a range mark of 1, and flags.
TEST_P(ExtendedValuesTest, RangesAndListsBecomeValueEntries) {
  addProcedure({{"@n", 4, 4}});
  std::int32_t low = 1, high = 9, other = 5;
  DbValue lower{sizeof(DbValue), kindSingle, int32sValue, &low};
  DbValue upper{sizeof(DbValue), kindSingle, int32sValue, &high};
  DbValue none{sizeof(DbValue), kindNone, int32sValue, nullptr};
  // Lower bound with its included mark, then the upper one with its own. Here 1 is included and 9
  // is not, which gives flags 2.
  DbRange both{sizeof(DbRange), &lower, 1, &upper, 0, 0};
  DbValue bothValue{sizeof(DbValue), kindRange, int32sValue, &both};
  ASSERT_EQ(fetchFields({&bothValue}), 0);
  EXPECT_EQ(legacy.receivedValues,
            (std::vector<std::vector<Received>>{
                {{bytesOf<std::int32_t>(1), bytesOf<std::int32_t>(9), 1, 2}}}));
  // The missing lower bound sets 8 and the included upper bound sets 1; the entry keeps empty
  // lower bytes.
  DbRange upToHigh{sizeof(DbRange), &none, 0, &upper, 1, 0};
  DbValue upToValue{sizeof(DbValue), kindRange, int32sValue, &upToHigh};
  ASSERT_EQ(fetchFields({&upToValue}), 0);
  EXPECT_EQ(legacy.receivedValues,
            (std::vector<std::vector<Received>>{{{"", bytesOf<std::int32_t>(9), 1, 8 | 1}}}));
  // The missing upper bound sets 4, the included lower bound 2, and the upper bound's included
  // mark still sets 1. Its upper bytes are absent here, not empty as a missing lower bound's are.
  DbRange fromLow{sizeof(DbRange), &lower, 1, &none, 1, 0};
  DbValue fromValue{sizeof(DbValue), kindRange, int32sValue, &fromLow};
  DbValue single{sizeof(DbValue), kindSingle, int32sValue, &other};
  // Three members give two entries: the member without a value adds nothing to the list.
  DbValue* members[] = {&single, &fromValue, &none};
  DbValueList listed{sizeof(DbValueList), 3, members};
  DbValue list{sizeof(DbValue), kindMultiple, int32sValue, &listed};
  ASSERT_EQ(fetchFields({&list}), 0);
  EXPECT_EQ(legacy.receivedValues,
            (std::vector<std::vector<Received>>{{{bytesOf<std::int32_t>(5)},
                                                 {bytesOf<std::int32_t>(1), std::nullopt, 1,
                                                  4 | 2 | 1}}}));
  // A field reference is no value a procedure can receive.
  FieldInfo field{};
  DbValue reference{sizeof(DbValue), kindField, int32sValue, &field};
  EXPECT_EQ(fetchFields({&reference}), mapLegacyResult(OLD_DB::physDbInvalidRequest));
  EXPECT_EQ(takeMessage(), u"The value of parameter @n cannot be given in its type");
  // A range whose bound is out of range leaves nothing attached.
  double far = 1e12;
  // A double inside a range declared as int32sValue. The bound's own type must be used for it to
  // be recognised as out of range.
  DbValue farValue{sizeof(DbValue), kindSingle, numberValue, &far};
  DbRange farRange{sizeof(DbRange), &lower, 1, &farValue, 1, 0};
  DbValue farRangeValue{sizeof(DbValue), kindRange, int32sValue, &farRange};
  // The single member and the lower bound convert before the upper bound is refused, so there is
  // something to take back; the destructor's check would report what stayed attached.
  DbValue* twoMembers[] = {&single, &farRangeValue};
  DbValueList twoListed{sizeof(DbValueList), 2, twoMembers};
  DbValue twoList{sizeof(DbValue), kindMultiple, int32sValue, &twoListed};
  EXPECT_EQ(fetchFields({&twoList}), mapLegacyResult(OLD_DB::physDbInvalidRequest));
  EXPECT_EQ(takeMessage(), u"The value of parameter @n is out of the range of its type");
}

TEST_P(ExtendedValuesTest, ListsRunShortOfMemoryAtEveryAllocation) {
  addProcedure({{"@n", 4, 4}, {"@m", 12, 11}});
  std::int32_t low = 1, high = 9;
  DbValue lower{sizeof(DbValue), kindSingle, int32sValue, &low};
  DbValue upper{sizeof(DbValue), kindSingle, int32sValue, &high};
  DbRange both{sizeof(DbRange), &lower, 1, &upper, 0, 0};
  DbValue range{sizeof(DbValue), kindRange, int32sValue, &both};
  // The two single values serve both as members and as bounds of the range, so nothing may take
  // ownership of them.
  DbValue* members[] = {&lower, &range, &upper};
  DbValueList listed{sizeof(DbValueList), 3, members};
  DbValue list{sizeof(DbValue), kindMultiple, int32sValue, &listed};
  char16_t name[] = u"x";
  DbValue textValue{sizeof(DbValue), kindSingle, stringValue, name};
  everyAllocationFailing([&] { return fetchFields({&list, &textValue}); },
                         [&](DbError answer) {
                           if (answer == 0) {
                             // A single, a range and a single again: one entry for each member of
                             // the list.
                             EXPECT_EQ(legacy.receivedValues[0].size(), 3u);
                           }
                           EXPECT_TRUE(legacy.openFiles.empty());
                           freeFieldList(fieldCount, fields);
                           fields = nullptr;
                           fieldCount = 0;
                         });
}

// Fixed to true, because the plain record has no room for ranges or lists.
INSTANTIATE_TEST_SUITE_P(Extended, ExtendedValuesTest, ::testing::Values(true));

// ---- The plain record: one single value, or none where that is allowed ----

class PlainValuesTest : public ProcedureTest {};

TEST_P(PlainValuesTest, PlainSizesFollowTheLegacyType) {
  // Legacy type 12 is listed as value type 13.
  Parameter memo{"@memo", -1, 12, 0, 0, 0};
  Parameter date{"@date", 9, 9, 0, 0, 0};
  Parameter text{"@text", 12, 11, 0, 0, 0};
  // The length of -1 is not used: an integer has a fixed size of 4. The last number is the mark
  // that the parameter may go without a value.
  Parameter mayBeEmpty{"@maybe", 4, 4, 0, 0, -1, 1};
  addProcedure({memo, date, text, mayBeEmpty});
  ASSERT_EQ(listParameters(), 0);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(list[0]->valueType, 13u);
  EXPECT_EQ(list[1]->valueSize, 12u);  // fixedValueSize of a date
  EXPECT_EQ(list[2]->valueSize, 0u);   // text without a declared length
  EXPECT_EQ(list[3]->valueSize, 4u);
  EXPECT_EQ(list[3]->mayHaveNoValue, 1);
}

TEST_P(PlainValuesTest, AParameterMayGoWithoutAValueOnlyWhereAllowed) {
  Parameter optional{"@opt", 4, 4, 0, 0, 4, 1};
  Parameter required{"@req", 4, 4, 0, 0, 4, 0};
  addProcedure({optional, required});
  std::int32_t five = 5;
  // No value at all, so the data pointer is null and only the kind is looked at.
  DbValue none{sizeof(DbValue), kindNone, int32sValue, nullptr};
  DbValue value{sizeof(DbValue), kindSingle, int32sValue, &five};
  ASSERT_EQ(fetchFields({&none, &value}), 0);
  // Going without a value is marked explicitly in the record, which makes this entry different
  // from one that was left untouched.
  Received noValue;
  noValue.noValue = 1;
  EXPECT_EQ(legacy.receivedValues,
            (std::vector<std::vector<Received>>{{noValue}, {{bytesOf<std::int32_t>(5)}}}));
  // The same two values the other way round: now the parameter that needs a value has none, and
  // the message names it.
  EXPECT_EQ(fetchFields({&value, &none}), mapLegacyResult(OLD_DB::physDbInvalidRequest));
  EXPECT_EQ(takeMessage(), u"No value was given for parameter @req, which needs one");
  // A range has no room in the plain record.
  DbRange range{sizeof(DbRange), &value, 1, &value, 1, 0};
  DbValue rangeValue{sizeof(DbValue), kindRange, int32sValue, &range};
  EXPECT_EQ(fetchFields({&rangeValue, &value}), mapLegacyResult(OLD_DB::physDbInvalidRequest));
  EXPECT_EQ(takeMessage(), u"The value of parameter @opt cannot be given in its type");
  // Missing descriptions or values are refused.
  DbValue* values[] = {&value, &value};
  // Called directly, since fetchFields supplies a description for each value and could not produce
  // this request.
  EXPECT_EQ(fetchTableFields(*driver, server(), &procedure, 2, nullptr, values, &fieldCount,
                             &fields, &error),
            mapLegacyResult(OLD_DB::physDbInvalidRequest));
  EXPECT_TRUE(legacy.openFiles.empty());
}

// Fixed to false, so SetUp removes the extended entry points for these tests.
INSTANTIATE_TEST_SUITE_P(Plain, PlainValuesTest, ::testing::Values(false));

}  // namespace
}  // namespace vldb::testing
