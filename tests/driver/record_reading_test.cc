// DbReadRecord, DbReadRecordEx, DbReadFieldValue and DbFreeBlob over the
// scripted library: records of one and of several files, the readers each
// library has, lookup reading, every value type in the host layout and in an
// attached buffer, strings cut to their buffers, memo texts and blob blocks,
// fields without a value, and a hostile reader whose strings fill their field.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "driver/field_binding.h"
#include "driver/lookup_reading.h"
#include "driver/query_fixture.h"
#include "driver/record_reading.h"
#include "model/value_conversion.h"
#include "platform/platform.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

// Takes the object's bytes as they lie in memory, so the template type sets the length. The narrow
// cases name it for that reason: bytes(1) would give the four bytes of an int where a two-byte
// boolean is stored.
template <class T>
std::string bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
// Twelve bytes, the host layout of dates and times: day, time of day and a third part. The part a
// value lacks is -1, so a date is expected as (day, -1, 0) and a time as (-1, time, 0).
std::string triple(std::int32_t a, std::int32_t b, std::int32_t c) {
  return bytes(std::array<std::int32_t, 3>{a, b, c});
}
// The terminating NUL is counted, and c_str() guarantees it is there to copy: u"hello" gives 2 *
// (5 + 1) = 12 bytes.
std::string wide(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), 2 * (text.size() + 1));
}

// Holds the bindings a test makes, and wraps the driver's calls so that a test can look at each
// result, output by output.
class ReadingTest : public QueryTest {
 protected:
  // Runs before the destructor of QueryTest, so the bindings are given back while the rowset they
  // were made on is still open.
  ~ReadingTest() override {
    for (FieldBinding* binding : bindings) freeFieldBinding(binding);
  }

  // A table V of `fields` (legacy type and size each), one row of `values`,
  // queried whole, its fields required in order.
  DbError query(const std::vector<ScriptedLegacy::Field>& legacyFields,
                const std::vector<ScriptedLegacy::Row>& rows) {
    // Added beside T and U, which the fixture has already scripted. The table and its rows are
    // joined by the name alone, so both lines and the host table below must spell it alike.
    legacy.tables.push_back({"dbo.V", 1, legacyFields});
    legacy.rows["dbo.V"] = rows;
    TableInfo* v = host.table(u"v", u"dbo.V");
    // Set before execute(), which would otherwise fall back to querying T.
    tables = {v};
    for (const ScriptedLegacy::Field& field : legacyFields) {
      // Widens character by character, which is right for plain ASCII names. The string lives for
      // one pass of the loop, so the field is given what host.text returns and not a pointer into
      // it.
      const std::u16string name(field.name.begin(), field.name.end());
      require(v, host.text(name.c_str()), legacyToValueType(field.fieldType), field.size);
    }
    return execute();
  }

  // Positions count from 1 in the order the fields were required: bind(2) belongs to
  // rowset->requiredFields[1]. The zeroed request leaves the buffer null, so nothing is attached.
  // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value.
  FieldBinding* bind(std::uint32_t position) {
    FieldBindRequest request{};
  request.size = sizeof request;
  request.kind = FieldBind_ByPosition;
  request.position = position;
    FieldBinding* binding = nullptr;
    EXPECT_EQ(bindToField(rowset, &request, &binding), 0);
    bindings.push_back(binding);
    return binding;
  }
  // Bound with `buffer` of `size` bytes attached for `type`.
  FieldBinding* bindWithBuffer(std::uint32_t position, void* buffer, std::uint32_t size,
                               std::uint32_t type) {
    FieldBindRequest request{};
  request.size = sizeof request;
  request.kind = FieldBind_ByPosition;
  request.position = position;
    request.buffer = buffer;
    request.bufferSize = size;
    request.valueType = type;
    FieldBinding* binding = nullptr;
    // Starts at a value that is neither yes nor no, so a call that leaves the flag unwritten fails
    // the check for 1 as well.
    std::int16_t attached = -1;
    EXPECT_EQ(bindToFieldEx(rowset, &request, &attached, &binding), 0);
    EXPECT_EQ(attached, 1);
    bindings.push_back(binding);
    return binding;
  }

  // The code is handed back unchecked, since tests also expect the end of the records, refusals
  // and failures here. The defaults are what sequential reading takes as a plain step to the next
  // record.
  DbError next(std::int32_t mode = 0, const ReadOptions* options = nullptr) {
    return readRecord(rowset, mode, options, &error);
  }

  // The outputs start at values that stand for "not written". A test can then tell an output that
  // was left alone from one set to 0, as for the ownership of an attached buffer.
  struct Value {
    DbError result = -1;
    void* value = nullptr;
    std::int16_t noValue = -1;
    std::uint32_t type = 999;
    std::int32_t ownership = -1;
  };
  Value read(FieldBinding* binding, void* buffer, std::uint32_t size) {
    Value v;
    // The pointer goes in and out: it enters as the host's buffer and comes back pointing to where
    // the value really is. When the ownership is then ValueOwnership_Driver, the test must free
    // it, with hostFree for strings, memo texts and fixed values, and with freeBlob for blobs.
    v.value = buffer;
    v.result = readFieldValue(rowset, binding, &v.value, size, &v.noValue, &v.type,
                              &v.ownership, &error);
    return v;
  }

  std::vector<FieldBinding*> bindings;
};

// ---- Every value type ----

struct TypeCase {
  const char* name;
  std::int16_t fieldType;
  // The field's size as the legacy library gives it. For the string it is 10 units with the NUL
  // included, so at most 9 characters can be read.
  std::uint16_t size;
  // What the scripted row holds. A string is narrow and has no NUL here, while both forms below
  // are UTF-16 with one.
  std::string stored;
  std::string hostForm;    // in the host layout
  std::string clientForm;  // in an attached buffer of its size
};

// The place in this list fixes the field: case i is required, and later bound, at position i + 1.
// The unsigned cases lie above the signed maximum of their width (250 over 127, 65000 over 32767),
// so their top bit is set.
std::vector<TypeCase> typeCases() {
  // Must come to the 16 bytes its case gives as the field size, because a decimal field of another
  // size cannot be read.
  DbDecimal decimal{DbDecimal_Tag, 2, DbDecimal_Negative, 0, 12345};
  return {
      {"int8s", 0, 1, bytes<std::int8_t>(-10), bytes<std::int8_t>(-10), bytes<std::int8_t>(-10)},
      {"int8u", 1, 1, bytes<std::uint8_t>(250), bytes<std::uint8_t>(250), bytes<std::uint8_t>(250)},
      {"int16s", 2, 2, bytes<std::int16_t>(-300), bytes<std::int16_t>(-300), bytes<std::int16_t>(-300)},
      {"int16u", 3, 2, bytes<std::uint16_t>(65000), bytes<std::uint16_t>(65000),
       bytes<std::uint16_t>(65000)},
      {"int32s", 4, 4, bytes<std::int32_t>(-123456), bytes<std::int32_t>(-123456),
       bytes<std::int32_t>(-123456)},
      {"int32u", 5, 4, bytes<std::uint32_t>(4000000000u), bytes<std::uint32_t>(4000000000u),
       bytes<std::uint32_t>(4000000000u)},
      // Numbers are stored a hundredfold; an attached buffer takes them so.
      {"number", 6, 8, bytes(250.0), bytes(2.5), bytes(250.0)},
      // 123.45 in ten-thousandths.
      {"currency", 7, 8, bytes(12345.0), bytes<std::int64_t>(1234500), bytes(12345.0)},
      {"boolean", 8, 2, bytes<std::int16_t>(1), bytes<std::int16_t>(1), bytes<std::int16_t>(1)},
      {"date", 9, 4, bytes<std::int32_t>(2451544), triple(2451544, -1, 0),
       bytes<std::int32_t>(2451544)},
      {"time", 10, 4, bytes<std::int32_t>(3725), triple(-1, 3725, 0), bytes<std::int32_t>(3725)},
      {"datetime", 15, 8, bytes(std::array<std::int32_t, 2>{2451544, 3725}),
       triple(2451544, 3725, 0), triple(2451544, 3725, 0)},
      // Decimals are stored in the host layout.
      {"decimal", 16, 16, bytes(decimal), bytes(decimal), bytes(decimal)},
      // 64-bit integers and opaque values as stored, not as text.
      {"int64s", 17, 8, bytes<std::int64_t>(1234567), bytes<std::int64_t>(1234567),
       bytes<std::int64_t>(1234567)},
      {"int64u", 18, 8, bytes<std::uint64_t>(18000000000000000000u),
       bytes<std::uint64_t>(18000000000000000000u), bytes<std::uint64_t>(18000000000000000000u)},
      {"opaque", 100, 4, std::string("\x01\x02\x03\x04", 4), std::string("\x01\x02\x03\x04", 4),
       std::string("\x01\x02\x03\x04", 4)},
      {"string", 11, 10, "hello", wide(u"hello"), wide(u"hello")},
  };
}

// The parameter says whether the library keeps the two query entry points that work with
// descriptors. Both ways of querying must give the same values.
class EveryValueType : public ReadingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryValueType, ReadsEachInTheHostLayoutAndInAnAttachedBuffer) {
  const bool withDescriptors = GetParam();
  if (!withDescriptors) {
    // Has to happen before the query, which picks its entry point from those present. With both
    // gone the rowset comes out with descriptorMode 0, and the check after the query proves that
    // the intended way was taken.
    legacy.removeEntryPoint(OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex);
    legacy.removeEntryPoint(OLD_DB::SQLBuildAndExecSQLQueryVer70Index);
  }
  const std::vector<TypeCase> cases = typeCases();
  std::vector<ScriptedLegacy::Field> fields;
  ScriptedLegacy::Row row;
  // All cases become fields of one record, so a wrong offset or length for one type also shows in
  // the fields behind it.
  for (const TypeCase& c : cases) {
    fields.push_back({c.name, c.fieldType, c.size});
    row.push_back(c.stored);
  }
  ASSERT_EQ(query(fields, {row}), 0);
  ASSERT_EQ(rowset->descriptorMode, withDescriptors ? 1 : 0);

  // Buffers of the value's size (a string's: its field's units), each with
  // guard bytes behind it.
  const auto sizeFor = [](const TypeCase& c, const std::string& form) {
    // A fixed value needs just its form: a date takes 12 bytes for the host and 4 when attached.
    // The string gets 2 * 10 = 20 bytes although "hello" fills 12, which leaves a tail to check.
    return static_cast<std::uint32_t>(
        std::max<std::size_t>(form.size(), c.fieldType == OLD_DB::stringField ? 2 * c.size : 0));
  };
  std::vector<std::vector<unsigned char>> attached;
  std::vector<FieldBinding*> hostBound, clientBound;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::uint32_t type = legacyToValueType(cases[i].fieldType);
    // The driver keeps the address of this buffer. Later growth of the outer vector moves the
    // inner vectors, and a moved vector keeps its storage, so the address stays valid.
    attached.emplace_back(sizeFor(cases[i], cases[i].clientForm) + 8, 0xAB);
    // Each field is bound twice, without and with a buffer, so one record serves both readings
    // below.
    hostBound.push_back(bind(static_cast<std::uint32_t>(i + 1)));
    clientBound.push_back(bindWithBuffer(static_cast<std::uint32_t>(i + 1), attached[i].data(),
                                         sizeFor(cases[i], cases[i].clientForm), type));
  }
  ASSERT_EQ(next(), 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    // Names the case in a failure message, since the same checks run for every type.
    SCOPED_TRACE(c.name);
    const std::uint32_t hostSize = sizeFor(c, c.hostForm);
    std::vector<unsigned char> buffer(hostSize + 8, 0xAB);
    Value v = read(hostBound[i], buffer.data(), hostSize);
    ASSERT_EQ(v.result, 0);
    EXPECT_EQ(v.type, legacyToValueType(c.fieldType));
    EXPECT_EQ(v.noValue, 0);
    EXPECT_EQ(v.ownership, ValueOwnership_Host);
    // The pointer is unchanged because the buffer is large enough; otherwise the value would
    // arrive in a buffer of the driver's.
    EXPECT_EQ(v.value, buffer.data());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + c.hostForm.size()), c.hostForm);
    EXPECT_EQ(std::string(buffer.begin() + c.hostForm.size(), buffer.begin() + hostSize),
              std::string(hostSize - c.hostForm.size(), '\0'))
        << "the rest of the host's buffer is zeroed";
    // The zeroing must stop at the size that was passed: the eight guard bytes behind it keep
    // their pattern.
    EXPECT_EQ(std::string(buffer.begin() + hostSize, buffer.end()), std::string(8, '\xAB'));

    const std::uint32_t clientSize = sizeFor(c, c.clientForm);
    Value a = read(clientBound[i], attached[i].data(), clientSize);
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.ownership, -1) << "not written for an attached buffer";
    EXPECT_EQ(std::string(attached[i].begin(), attached[i].begin() + c.clientForm.size()),
              c.clientForm);
    // An attached buffer is not zeroed behind its value. For the string that is 28 - 12 = 16
    // untouched bytes: 8 left of the field's 20 and the 8 guard bytes.
    EXPECT_EQ(std::string(attached[i].begin() + c.clientForm.size(), attached[i].end()),
              std::string(attached[i].size() - c.clientForm.size(), '\xAB'));
  }
}

// Runs the test twice, once with false and once with true.
INSTANTIATE_TEST_SUITE_P(Descriptors, EveryValueType, ::testing::Bool());

TEST_F(ReadingTest, ADateTimeInAnEightByteBufferKeepsItsTwoStoredParts) {
  // The size of the attached buffer selects the form. With 12 bytes a datetime arrives as three
  // parts, as in the type cases; with 8 it stays the stored pair.
  ASSERT_EQ(query({{"when", 15, 8}}, {{bytes(std::array<std::int32_t, 2>{7, 8})}}), 0);
  // Four bytes longer than the size given to the driver, so that a third part written by mistake
  // lands in the array and is seen at buffer[8].
  std::array<unsigned char, 12> buffer;
  buffer.fill(0xAB);
  FieldBinding* binding = bindWithBuffer(1, buffer.data(), 8, dateTimeValue);
  ASSERT_EQ(next(), 0);
  ASSERT_EQ(read(binding, buffer.data(), 8).result, 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 8),
            bytes(std::array<std::int32_t, 2>{7, 8}));
  EXPECT_EQ(buffer[8], 0xAB);
}

TEST_F(ReadingTest, ADecimalOfAnotherSizeHasNoKnownFormAndAnswers11) {
  // Eight bytes holding a double, where the known decimal form takes 16. The query, the binding
  // and the record all succeed; the refusal comes when the value is read.
  ASSERT_EQ(query({{"amount", 16, 8}}, {{bytes(12.5)}}), 0);
  FieldBinding* binding = bind(1);
  ASSERT_EQ(next(), 0);
  DbDecimal decimal{};
  EXPECT_EQ(read(binding, &decimal, sizeof decimal).result, DbError_GeneralFailure);
}

TEST_F(ReadingTest, AFixedValueLargerThanTheHostBufferComesInADriverBuffer) {
  ASSERT_EQ(query({{"when", 9, 4}}, {{bytes<std::int32_t>(2451544)}}), 0);
  FieldBinding* binding = bind(1);
  ASSERT_EQ(next(), 0);
  // What counts is the size of the host form and not of the stored value: the date is stored in 4
  // bytes, which would fit here, but is delivered in 12.
  std::int32_t small = 0x11111111;
  Value v = read(binding, &small, sizeof small);
  ASSERT_EQ(v.result, 0);
  EXPECT_EQ(v.ownership, ValueOwnership_Driver);
  // Must hold before the comparison below, which reads 12 bytes and would run past the 4 of small.
  ASSERT_NE(v.value, &small);
  EXPECT_EQ(std::string(static_cast<char*>(v.value), 12), triple(2451544, -1, 0));
  // The host's buffer is not even zeroed when the value goes elsewhere.
  EXPECT_EQ(small, 0x11111111);
  hostFree(v.value);
}

TEST_F(ReadingTest, AnAttachedBufferTooSmallForItsValueAnswers11AndIsNotWritten) {
  ASSERT_EQ(query({{"id", 4, 4}}, {{bytes<std::int32_t>(5)}}), 0);
  std::int32_t attached = 0;
  FieldBinding* binding = bindWithBuffer(1, &attached, sizeof attached, int32sValue);
  ASSERT_EQ(next(), 0);
  // Two bytes for a four-byte value. Unlike a plain binding, an attached one does not fall back to
  // a driver buffer, so the read fails.
  std::int16_t small = 0x1111;
  EXPECT_EQ(read(binding, &small, sizeof small).result, DbError_GeneralFailure);
  EXPECT_EQ(small, 0x1111);
}

TEST_F(ReadingTest, AFieldWithoutAPlaceInItsFileReads11) {
  // The second field of the same name is matched but given no record.
  ASSERT_EQ(query({{"id", 4, 4}}, {{bytes<std::int32_t>(5)}}), 0);
  // Joins the field that query() already required, so the second execute() asks for "id" twice.
  // That call closes the first rowset before it makes the new one.
  require(tables[0], u"id");
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(rowset->requiredFields[1], nullptr);
  // Binding works although the field has no place in the record; the failure shows when its value
  // is read.
  FieldBinding* second = bind(2);
  ASSERT_EQ(next(), 0);
  std::int32_t value = 7;
  Value v = read(second, &value, sizeof value);
  EXPECT_EQ(v.result, DbError_GeneralFailure);
  EXPECT_EQ(value, 0) << "the host's buffer was prepared";
}

// ---- Strings ----

TEST_F(ReadingTest, AStringGoesIntoAHostBufferThatFitsItElseIntoADriverBuffer) {
  ASSERT_EQ(query({{"name", 11, 10}}, {{"abcdefghi"}, {"abcdefghi"}}), 0);
  FieldBinding* binding = bind(1);
  ASSERT_EQ(next(), 0);
  // Eight bytes, while nine letters and the NUL need 2 * 10 = 20. The x marks show whether the
  // driver touched the buffer.
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  Value v = read(binding, small, sizeof small);
  ASSERT_EQ(v.result, 0);
  EXPECT_EQ(v.ownership, ValueOwnership_Driver);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(v.value)), u"abcdefghi");
  EXPECT_EQ(small[0], u'x');
  hostFree(v.value);

  char16_t large[20];
  std::fill(std::begin(large), std::end(large), u'x');
  // Reads the same field again without moving to another record: reading a value does not use it
  // up.
  v = read(binding, large, sizeof large);
  ASSERT_EQ(v.result, 0);
  EXPECT_EQ(v.ownership, ValueOwnership_Host);
  EXPECT_EQ(v.value, large);
  EXPECT_EQ(std::u16string(large), u"abcdefghi");
  EXPECT_EQ(large[19], u'\0') << "the whole host buffer is zeroed";
}

TEST_F(ReadingTest, AStringFillingItsFieldWithoutANulIsReadWithinTheField) {
  // The reader writes the field's 11 bytes without a NUL; the next field
  // follows at once, and the record buffer ends after it.
  ASSERT_EQ(query({{"name", 11, 10}, {"tail", 11, 3}},
                  {{"abcdefghijKLMNOP", "XYZW"}}), 0);
  FieldBinding* name = bind(1);
  FieldBinding* tail = bind(2);
  ASSERT_EQ(next(), 0);
  // Ten units for a field of size 10, so the text is cut to nine letters and the NUL. The j and K
  // that the reader also wrote must not appear.
  char16_t buffer[10];
  Value v = read(name, buffer, sizeof buffer);
  ASSERT_EQ(v.result, 0);
  EXPECT_EQ(std::u16string(buffer), u"abcdefghi") << "at most the field's units, its NUL included";
  // By the same rule size 3 leaves two letters and the NUL, so "XYZW" is read as "XY".
  char16_t last[3];
  v = read(tail, last, sizeof last);
  ASSERT_EQ(v.result, 0);
  EXPECT_EQ(std::u16string(last), u"XY");
}

TEST_F(ReadingTest, AStringWithoutRoomForItsDriverBufferAnswers10) {
  ASSERT_EQ(query({{"name", 11, 10}}, {{"abc"}}), 0);
  FieldBinding* binding = bind(1);
  ASSERT_EQ(next(), 0);
  // Counted after the record is read, so that the comparison covers just the allocations of the
  // value read.
  const long live = hostAllocationCounts().live;
  failHostAllocationAfter(0, true);
  // A null buffer of size 0 cannot take the string, so the driver has to allocate, and that
  // allocation fails.
  Value v = read(binding, nullptr, 0);
  // Switched off again before the checks and the teardown, which should run with allocation
  // working.
  failHostAllocationAfter(-1);
  EXPECT_EQ(v.result, DbError_OutOfMemory);
  EXPECT_EQ(v.value, nullptr);
  EXPECT_EQ(hostAllocationCounts().live, live);
}

// ---- Fields without a value ----

TEST_F(ReadingTest, AFieldWithoutAValueSetsTheFlagAndLeavesTheZeroedBuffer) {
  // The two rows are mirror images: each field has a value in one and none in the other, so the
  // flag is seen both set and cleared for both fields.
  ASSERT_EQ(query({{"id", 4, 4}, {"name", 11, 5}},
                  {{bytes<std::int32_t>(1), std::nullopt}, {std::nullopt, "ab"}}), 0);
  FieldBinding* id = bind(1);
  FieldBinding* name = bind(2);
  ASSERT_EQ(next(), 0);
  char16_t text[5] = {u'x', u'x', u'x', u'x', u'x'};
  Value v = read(name, text, sizeof text);
  // A missing value is not an error. The code stays 0, and the flag is what tells it from a real
  // zero or an empty text.
  EXPECT_EQ(v.result, 0);
  EXPECT_EQ(v.noValue, 1);
  EXPECT_EQ(text[4], u'\0');
  std::int32_t number = -1;
  v = read(id, &number, sizeof number);
  EXPECT_EQ(v.noValue, 0);
  EXPECT_EQ(number, 1);

  ASSERT_EQ(next(), 0);
  v = read(id, &number, sizeof number);
  EXPECT_EQ(v.noValue, 1);
  // The 1 from the record before is gone: the buffer is zeroed even though no value follows.
  EXPECT_EQ(number, 0);
  v = read(name, text, sizeof text);
  EXPECT_EQ(v.noValue, 0);
  EXPECT_EQ(std::u16string(text), u"ab");
  EXPECT_EQ(next(), DbError_NoMoreRecords);
}

// ---- Memo texts and blobs ----

TEST_F(ReadingTest, AMemoTextComesInADriverBufferAndGoesBackToTheLegacyDriver) {
  legacy.memos[7] = "a memo text";
  // The record stores a four-byte reference and not the text. Reference 7 has a text in the
  // scripted library, 8 has none.
  ASSERT_EQ(query({{"notes", 12, 4}}, {{bytes<std::int32_t>(7)}, {bytes<std::int32_t>(8)}}), 0);
  FieldBinding* binding = bind(1);
  ASSERT_EQ(next(), 0);
  // Taken after the record is read, so any rise that remains later comes from the memo fetch.
  const int held = legacy.outstanding;  // the rowset's files
  char16_t hostBuffer[4] = {};
  Value v = read(binding, hostBuffer, sizeof hostBuffer);
  ASSERT_EQ(v.result, 0);
  EXPECT_EQ(v.type, memoValue);
  EXPECT_EQ(v.ownership, ValueOwnership_Driver);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(v.value)), u"a memo text");
  // The text the host receives is a separate converted buffer, so the legacy one is already
  // returned when the read ends, and the host's copy is still valid.
  EXPECT_EQ(legacy.outstanding, held) << "the memo text was given back";
  EXPECT_EQ(legacy.count("SQLFreePersistentMemoField"), 1);
  hostFree(v.value);

  // Reference 8 fetches nothing: the value pointer stays, and nothing is
  // the host's to free.
  ASSERT_EQ(next(), 0);
  v = read(binding, hostBuffer, sizeof hostBuffer);
  ASSERT_EQ(v.result, 0);
  EXPECT_EQ(v.value, hostBuffer);
  EXPECT_EQ(v.ownership, ValueOwnership_Host);
}

TEST_F(ReadingTest, AMemoTextWithoutRoomForItsBufferAnswers10AndStillGoesBack) {
  legacy.memos[7] = "a memo text";
  ASSERT_EQ(query({{"notes", 12, 4}}, {{bytes<std::int32_t>(7)}}), 0);
  FieldBinding* binding = bind(1);
  ASSERT_EQ(next(), 0);
  const int held = legacy.outstanding;
  failHostAllocationAfter(0, true);
  Value v = read(binding, nullptr, 0);
  failHostAllocationAfter(-1);
  EXPECT_EQ(v.result, DbError_OutOfMemory);
  // The legacy text was fetched before the allocation failed, so the error path has to return it
  // too.
  EXPECT_EQ(legacy.outstanding, held);
  EXPECT_EQ(legacy.count("SQLFreePersistentMemoField"), 1);
}

TEST_F(ReadingTest, AFailingMemoFetchAnswersItsCodeWithItsMessage) {
  legacy.memos[7] = "a memo text";
  ASSERT_EQ(query({{"notes", 12, 4}}, {{bytes<std::int32_t>(7)}}), 0);
  FieldBinding* binding = bind(1);
  ASSERT_EQ(next(), 0);
  const int held = legacy.outstanding;
  // Set once the record has been read, so the failure strikes the fetch of the text. The legacy
  // code must arrive mapped, together with its message.
  legacy.fail(OLD_DB::SQLFetchPersistentMemoFieldIndex, 5, u"memo unreadable");
  EXPECT_EQ(read(binding, nullptr, 0).result, mapLegacyResult(LegacyResult(5)));
  EXPECT_EQ(takeMessage(), u"memo unreadable");
  EXPECT_EQ(legacy.outstanding, held);
}

TEST_F(ReadingTest, WithoutTheMemoFetchAMemoAnswers13) {
  legacy.removeEntryPoint(OLD_DB::SQLFetchPersistentMemoFieldIndex);
  legacy.memos[7] = "a memo text";
  ASSERT_EQ(query({{"notes", 12, 4}}, {{bytes<std::int32_t>(7)}}), 0);
  FieldBinding* binding = bind(1);
  ASSERT_EQ(next(), 0);
  // The query and the record get by without the fetch, so the missing entry point shows when the
  // text itself is read.
  EXPECT_EQ(read(binding, nullptr, 0).result, DbError_NotSupported);
}

TEST_F(ReadingTest, ABlobIsTheLegacyDriversBlockFreedWithDbFreeBlob) {
  // The length is given because the data begins with a zero byte, at which a plain C string would
  // end.
  legacy.blobs[3] = std::string("\x00\x01\x02\xFF", 4);
  ASSERT_EQ(query({{"picture", 14, 4}}, {{bytes<std::int32_t>(3)}}), 0);
  FieldBinding* binding = bind(1);
  ASSERT_EQ(next(), 0);
  Value v = read(binding, nullptr, 0);
  ASSERT_EQ(v.result, 0);
  EXPECT_EQ(v.type, blobValue);
  EXPECT_EQ(v.ownership, ValueOwnership_Driver);
  ASSERT_NE(v.value, nullptr);
  // The value is a global memory block and not a plain pointer to the data: its size comes from
  // the block, and it has to be locked before its bytes are read.
  EXPECT_EQ(platform::globalSize(v.value), 4u);
  const void* data = platform::globalLock(v.value);
  EXPECT_EQ(std::string(static_cast<const char*>(data), 4), std::string("\x00\x01\x02\xFF", 4));
  platform::globalUnlock(v.value);
  // The block is returned with freeBlob and not with hostFree, which takes the driver's string
  // buffers. A null block is accepted and answers 0.
  EXPECT_EQ(freeBlob(v.value), 0);
  EXPECT_EQ(freeBlob(nullptr), 0);
}

// ---- Records ----

TEST_F(ReadingTest, ARecordOfTwoFilesEndsWhenEitherFileHasNoMore) {
  // T has a second row and U does not, so the second record can be filled from the first file only
  // in part.
  legacy.rows["dbo.T"] = {{bytes<std::int32_t>(1)}, {bytes<std::int32_t>(2)}};
  legacy.rows["dbo.U"] = {{bytes<std::int32_t>(10)}};
  // The order of the tables is the order of the files: fileHandles[0] is read first and belongs to
  // T.
  tables = {t, u};
  require(t, u"id");
  require(u, u"key");
  ASSERT_EQ(execute(), 0);
  FieldBinding* id = bind(1);
  FieldBinding* key = bind(2);
  ASSERT_EQ(next(), 0);
  std::int32_t a = 0, b = 0;
  EXPECT_EQ(read(id, &a, 4).result, 0);
  EXPECT_EQ(read(key, &b, 4).result, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 10);
  // Drops the reads of the first record, so that the log shows just the attempt that ends the
  // rowset.
  legacy.reads.clear();
  EXPECT_EQ(next(), DbError_NoMoreRecords);
  ASSERT_EQ(legacy.reads.size(), 2u) << "the first file was read";
  EXPECT_EQ(legacy.reads[0].file, rowset->fileHandles[0]);
  EXPECT_EQ(legacy.reads[1].file, rowset->fileHandles[1]);
  EXPECT_TRUE(legacy.reads[1].statesZeroed);
}

TEST_F(ReadingTest, TheLastFileIsToldOfComputedValuesAndTheyAreRead) {
  legacy.rows["dbo.T"] = {{bytes<std::int32_t>(1)}};
  legacy.rows["dbo.U"] = {{bytes<std::int32_t>(10)}};
  // The scripted library hands out this value instead of working out the expression, which would
  // give 1 + 1 = 2. Reading 42 proves that it came from the computed values.
  legacy.computedRows = {{bytes<std::int32_t>(42)}};
  tables = {t, u};
  // Required first, so the computed field has position 1, ahead of the stored fields of both
  // files.
  requireExpression(u"total", u"id + 1");
  require(t, u"id");
  require(u, u"key");
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(rowset->computedFieldCount, 1u);
  FieldBinding* total = bind(1);
  ASSERT_EQ(next(), 0);
  ASSERT_EQ(legacy.reads.size(), 2u);
  EXPECT_EQ(legacy.reads[0].entryPoint, "SQLReadNextRecurringRecord20");
  EXPECT_EQ(legacy.reads[0].lastFile, 0);
  // The flag is raised for the second and last file, whose read covers three fields, as many as
  // were required in all.
  EXPECT_EQ(legacy.reads[1].lastFile, 1);
  EXPECT_EQ(legacy.reads[1].fieldCount, 3);
  EXPECT_TRUE(legacy.reads[1].descriptors);
  std::int32_t value = 0;
  Value v = read(total, &value, sizeof value);
  EXPECT_EQ(v.result, 0);
  EXPECT_EQ(v.noValue, 0);
  EXPECT_EQ(value, 42);
}

TEST_F(ReadingTest, WithoutComputedFieldsTheLastFileFlagStaysZero) {
  legacy.rows["dbo.T"] = {{bytes<std::int32_t>(1)}};
  // With a single table the first file is also the last, and still the flag is 0: it depends on
  // computed fields being present as well.
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(next(), 0);
  ASSERT_EQ(legacy.reads.size(), 1u);
  EXPECT_EQ(legacy.reads[0].lastFile, 0);
}

TEST_F(ReadingTest, TheReaderEachLibraryHas) {
  legacy.rows["dbo.T"] = {{bytes<std::int32_t>(1)}};
  // The newer reader is missing, so the older one must take over, both for the record and for
  // reporting the end.
  legacy.removeEntryPoint(OLD_DB::SQLReadNextRecurringRecord20Index);
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(next(), 0);
  ASSERT_EQ(legacy.reads.size(), 1u);
  EXPECT_EQ(legacy.reads[0].entryPoint, "SQLReadNextRecurringRecord");
  EXPECT_EQ(next(), DbError_NoMoreRecords);
}

TEST_F(ReadingTest, WithoutAReaderARecordAnswers11) {
  legacy.removeEntryPoint(OLD_DB::SQLReadNextRecurringRecord20Index);
  legacy.removeEntryPoint(OLD_DB::SQLReadNextRecurringRecordIndex);
  require(t, u"id");
  // Opening the query does not need a reader, so the lack of both is reported by the first attempt
  // to read.
  ASSERT_EQ(execute(), 0);
  EXPECT_EQ(next(), DbError_GeneralFailure);
}

TEST_F(ReadingTest, AFailingReaderAnswersItsCodeWithItsMessage) {
  legacy.rows["dbo.T"] = {{bytes<std::int32_t>(1)}};
  // Can be scripted before the query, because executing it does not call the reader.
  legacy.fail(OLD_DB::SQLReadNextRecurringRecord20Index, OLD_DB::physDbFailed, u"read failed");
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  EXPECT_EQ(next(), DbError_GeneralFailure);
  EXPECT_EQ(takeMessage(), u"read failed");
}

TEST_F(ReadingTest, AReadThatSequentialReadingDoesNotMakeAnswers501WithoutALegacyCall) {
  legacy.rows["dbo.T"] = {{bytes<std::int32_t>(1)}};
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  // In mode 1 the second member of the options decides: with 0 the read is refused, with 1 it is
  // made.
  const ReadOptions options{sizeof(ReadOptions), 0, 0};
  EXPECT_EQ(next(1, &options), DbError_ReadRecordCase);
  EXPECT_TRUE(legacy.reads.empty());
  const ReadOptions reading{sizeof(ReadOptions), 1, 0};
  // Still finds the only row, so the refused call did not use up a record.
  EXPECT_EQ(next(1, &reading), 0);
}

TEST_F(ReadingTest, BadArguments) {
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  FieldBinding* id = bind(1);
  EXPECT_EQ(readRecord(nullptr, 0, nullptr, &error), DbError_InvalidArgument);
  // Valid places for every output, so that each call below has a single bad argument.
  void* value = nullptr;
  std::int16_t noValue = 0;
  std::uint32_t type = 0;
  std::int32_t ownership = 0;
  EXPECT_EQ(readFieldValue(nullptr, id, &value, 0, &noValue, &type, &ownership, &error),
            DbError_InvalidArgument);
  EXPECT_EQ(readFieldValue(rowset, nullptr, &value, 0, &noValue, &type, &ownership, &error),
            DbError_InvalidArgument);
  EXPECT_EQ(readFieldValue(rowset, id, nullptr, 0, &noValue, &type, &ownership, &error),
            DbError_InvalidArgument);
  FieldBinding* list[1] = {id};
  int reserved = 0;
  // The sixth argument is null here, while the fifth is given; the call must be refused without
  // it.
  EXPECT_EQ(readRecordEx(rowset, 0, nullptr, list, &reserved, nullptr, 1, &noValue, &type,
                         &ownership, &error),
            DbError_InvalidArgument);
  EXPECT_EQ(readRecordEx(rowset, 0, nullptr, list, &reserved, &reserved, 1, nullptr, &type,
                         &ownership, &error),
            DbError_InvalidArgument);
  // The arguments were checked before any record was read, so a refused call does not move the
  // rowset.
  EXPECT_TRUE(legacy.reads.empty());
}

// ---- DbReadRecordEx ----

TEST_F(ReadingTest, ReadRecordExReadsTheFieldsWithAttachedBuffersOnly) {
  ASSERT_EQ(query({{"id", 4, 4}, {"name", 11, 5}},
                  {{bytes<std::int32_t>(7), "ab"}, {bytes<std::int32_t>(8), std::nullopt}}), 0);
  std::int32_t id = 0;
  // The first field has a buffer attached and the second has none, which puts both kinds into one
  // call.
  FieldBinding* list[2] = {bindWithBuffer(1, &id, sizeof id, int32sValue), bind(2)};
  int reserved = 0;
  std::int16_t noValue[2] = {-1, -1};
  std::uint32_t types[2] = {999, 999};
  std::int32_t ownerships[2] = {-1, -1};
  ASSERT_EQ(readRecordEx(rowset, 0, nullptr, list, &reserved, &reserved, 2, noValue, types,
                         ownerships, &error),
            0);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(noValue[0], 0);
  EXPECT_EQ(types[0], int32sValue);
  EXPECT_EQ(noValue[1], -1) << "a field without an attached buffer is skipped";
  EXPECT_EQ(types[1], 999u);

  // A null entry is found when its turn comes and not beforehand. By then the second record has
  // been read and its id delivered, so id is 8 although the call answers an error.
  list[1] = nullptr;
  EXPECT_EQ(readRecordEx(rowset, 0, nullptr, list, &reserved, &reserved, 2, noValue, types,
                         ownerships, &error),
            DbError_InvalidArgument);
  EXPECT_EQ(id, 8);
  // The failed call used up the second record, so this one meets the end. With a count of 1 the
  // null entry is not reached.
  EXPECT_EQ(readRecordEx(rowset, 0, nullptr, list, &reserved, &reserved, 1, noValue, types,
                         ownerships, &error),
            DbError_NoMoreRecords);
}

// ---- Lookup reading ----

TEST_F(ReadingTest, LookupReadingFetchesTheRecordsOfEachKeyValue) {
  legacy.rows["dbo.T"] = {{bytes<std::int32_t>(1)},
                          {bytes<std::int32_t>(2)},
                          {bytes<std::int32_t>(1)}};
  // The key goes to the lookup reader as the value's own bytes.
  legacy.removeEntryPoint(OLD_DB::ConvertTessel2NativeIndex);
  FieldInfo* id = require(t, u"id");
  // Set directly on the request and options, where prepare() leaves them as they are. The equality
  // on a field together with lookupRequest makes the rowset read by key instead of in sequence.
  request.recordSelection = host.term(id, Comparison_Equal, host.int32(1));
  options.lookupRequest = 1;
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(rowset->sequentialRead, 0);
  FieldBinding* binding = bind(1);
  std::int32_t value = 0;
  // Reads to the end and returns the values, so that both keys are checked the same way. After
  // each record lookupRestart must be 0, or the next read would begin the search anew.
  const auto readAll = [&] {
    std::vector<std::int32_t> values;
    DbError answer;
    while ((answer = next()) == 0) {
      EXPECT_EQ(read(binding, &value, sizeof value).result, 0);
      values.push_back(value);
      EXPECT_EQ(rowset->lookupRestart, 0);
    }
    EXPECT_EQ(answer, DbError_NoMoreRecords);
    return values;
  };
  EXPECT_EQ(readAll(), (std::vector<std::int32_t>{1, 1}));
  ASSERT_FALSE(legacy.reads.empty());
  EXPECT_EQ(legacy.reads[0].entryPoint, "SQLLookupMatchingRecurringRecord");
  // The first read starts the search for the key and the second goes on from there. Of the rows 1,
  // 2, 1 the key 1 therefore gives two records.
  EXPECT_EQ(legacy.reads[0].restart, 1);
  EXPECT_EQ(legacy.reads[1].restart, 0);

  // The new key takes effect on the open rowset although its records had run out: the search
  // starts over, and the binding made before still works.
  ASSERT_EQ(updateFilter(*driver, rowset, host.term(id, Comparison_Equal, host.int32(2)), &error),
            0);
  EXPECT_EQ(readAll(), (std::vector<std::int32_t>{2}));

  // A read that lookup reading does not make answers 0 without a call.
  legacy.reads.clear();
  const ReadOptions options{sizeof(ReadOptions), 0, 0};
  // Sequential reading refuses these same options with an error. Here the 0 does not mean that a
  // record was read.
  EXPECT_EQ(next(1, &options), 0);
  EXPECT_TRUE(legacy.reads.empty());
}

TEST_F(ReadingTest, LookupReadingWithoutTheLookupReaderAnswers11) {
  legacy.removeEntryPoint(OLD_DB::SQLLookupMatchingRecurringRecordIndex);
  FieldInfo* id = require(t, u"id");
  request.recordSelection = host.term(id, Comparison_Equal, host.int32(1));
  options.lookupRequest = 1;
  // The rowset still settles on lookup reading without its reader and does not turn back to
  // sequential reading, so the failure comes with the first record.
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(rowset->sequentialRead, 0);
  EXPECT_EQ(next(), DbError_GeneralFailure);
}

}  // namespace
}  // namespace vldb::testing
