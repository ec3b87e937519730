// DbValue, DbRange and DbValueList: construction, deep copies, clearing,
// text forms, the data helpers, references on interface objects and
// allocation failure.

#include "model/db_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/decimal.h"
#include "model/host_records.h"
#include "model/strings.h"
#include "platform/platform.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// A reference-counted object that counts its references.
struct CountedObject {
  // This must stay the first member: countedAddRef and countedRelease cast the DbUnknown pointer
  // straight back to CountedObject, which works only while both have the same address.
  DbUnknown base;
  // Starts at 1 for the test's own reference, so a count back at 1 shows that the values have
  // given up theirs.
  int references = 1;
};

// Offers no interface at all: the out pointer is cleared and the result is negative whatever is
// asked for.
std::int32_t VLDB_CALL countedQueryInterface(DbUnknown*, const void*, void** object) {
  *object = nullptr;
  return -1;
}
std::uint32_t VLDB_CALL countedAddRef(DbUnknown* self) {
  return ++reinterpret_cast<CountedObject*>(self)->references;
}
// Only counts down and frees nothing at zero, because the object lives on the test's stack and its
// count is read afterwards.
std::uint32_t VLDB_CALL countedRelease(DbUnknown* self) {
  return --reinterpret_cast<CountedObject*>(self)->references;
}
// The initializers are positional, so their order has to follow the fields of DbUnknownMethods.
const DbUnknownMethods kCountedMethods = {countedQueryInterface, countedAddRef, countedRelease};

// Returning by value is fine because the object points only at the static method table. Take the
// address of base from the caller's variable, not before the return.
CountedObject makeObject() {
  CountedObject object;
  object.base.methods = &kCountedMethods;
  return object;
}

// The last argument 1 makes setData copy the text, so a literal can be passed and the const_cast
// leads to no write. The caller destroys the result.
DbValue* stringValueOf(const char16_t* text) {
  DbValue* value = createValue(stringValue);
  setData(value, stringValue, const_cast<char16_t*>(text), 1);
  return value;
}

// The copy flag is essential here: v is a parameter, and a value that took over its address would
// point at a dead stack slot.
DbValue* int32ValueOf(std::int32_t v) {
  DbValue* value = createValue(int32sValue);
  setData(value, int32sValue, &v, 1);
  return value;
}

// The block holds the bytes without a terminating NUL, so "payload" makes a block of 7 bytes. The
// caller frees it.
platform::GlobalHandle blockOf(const char* bytes) {
  const std::size_t size = std::strlen(bytes);
  platform::GlobalHandle block = platform::globalAlloc(platform::kGlobalMovable, size);
  std::memcpy(platform::globalLock(block), bytes, size);
  platform::globalUnlock(block);
  return block;
}

// With no NUL stored, the length comes from globalSize. The comparisons in the tests therefore
// count on the size being exactly the one asked for in blockOf.
std::string blockText(platform::GlobalHandle block) {
  const auto* bytes = static_cast<const char*>(platform::globalLock(block));
  std::string text(bytes, platform::globalSize(block));
  platform::globalUnlock(block);
  return text;
}

// A list of three values whose second is a range of two integers.
DbValue* listWithRange() {
  DbValue* lower = int32ValueOf(1);
  DbValue* upper = int32ValueOf(9);
  DbValue range;
  constructValue(&range, int32sValue);
  range.kind = kindRange;
  // createRange copies both bounds, which is why lower and upper are destroyed right after. The
  // flags 1 and 0 come back as startFlag and endFlag in the copy test.
  range.data = createRange(int32sValue, lower, 1, upper, 0);
  destroyValue(lower);
  destroyValue(upper);

  // The list and its array come from the host allocator because the finished value owns them and
  // destroyValue releases them with it.
  auto* list = static_cast<DbValueList*>(hostAlloc(sizeof(DbValueList)));
  list->size = sizeof(DbValueList);
  list->count = 3;
  list->values = hostAllocArray<DbValue*>(3);
  list->values[0] = stringValueOf(u"first");
  // The list owns its elements through pointers, so the range on the stack goes in as a heap copy.
  list->values[1] = createValueCopy(&range);
  list->values[2] = int32ValueOf(-5);
  // clearValue, not destroyValue: the contents have to go, but the DbValue itself is a local
  // variable.
  clearValue(&range);

  // The kind and data are set by hand, which passes ownership of the list to the value. One
  // destroyValue by the caller then frees the whole tree.
  DbValue* value = createValue(int32sValue);
  value->kind = kindMultiple;
  value->data = list;
  return value;
}

TEST(DbValueTest, ConstructsEmpty) {
  DbValue* value = createValue(decimalValue);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->size, sizeof(DbValue));
  EXPECT_EQ(value->kind, kindNone);
  EXPECT_EQ(value->valueType, decimalValue);
  EXPECT_EQ(value->data, nullptr);
  EXPECT_FALSE(hasValue(*value));
  destroyValue(value);

  // A null source still gives a value, empty and of type notSetValue, rather than a null pointer.
  DbValue* copy = createValueCopy(nullptr);
  EXPECT_EQ(copy->valueType, notSetValue);
  EXPECT_EQ(copy->kind, kindNone);
  destroyValue(copy);
  destroyValue(nullptr);
}

TEST(DbValueTest, SetDataCopiesOrTakesOver) {
  char16_t text[] = u"abc";
  DbValue* value = createValue(notSetValue);
  setData(value, stringValue, text, 1);
  // Changing the source after the call shows that the value kept its own text: it must still read
  // "abc".
  text[0] = u'x';
  EXPECT_EQ(value->kind, kindSingle);
  EXPECT_EQ(toText(*value), u"abc");

  // Without the copy flag the value owns what it is given.
  setData(value, stringValue, duplicateWide(u"owned"), 0);
  EXPECT_EQ(toText(*value), u"owned");

  // Null data empties the value but still records the new type.
  setData(value, int16sValue, nullptr, 1);
  EXPECT_EQ(value->kind, kindNone);
  EXPECT_EQ(value->valueType, int16sValue);
  destroyValue(value);
}

TEST(DbValueTest, CopiesAListWithARangeDeeply) {
  DbValue* source = listWithRange();
  DbValue* copy = createValueCopy(source);
  destroyValue(source);  // the copy must not share anything with it

  ASSERT_EQ(copy->kind, kindMultiple);
  EXPECT_TRUE(hasMultipleValues(*copy));
  const auto* list = static_cast<const DbValueList*>(copy->data);
  ASSERT_EQ(list->count, 3u);
  EXPECT_EQ(toText(*list->values[0]), u"first");
  EXPECT_EQ(toText(*list->values[2]), u"-5");
  ASSERT_TRUE(hasRangeValue(*list->values[1]));
  const auto* range = static_cast<const DbRange*>(list->values[1]->data);
  EXPECT_EQ(range->size, sizeof(DbRange));
  EXPECT_TRUE(hasLowerBound(*range));
  EXPECT_TRUE(hasUpperBound(*range));
  EXPECT_EQ(toText(*range->startValue), u"1");
  EXPECT_EQ(toText(*range->endValue), u"9");
  EXPECT_EQ(range->startFlag, 1);
  EXPECT_EQ(range->endFlag, 0);
  // A list has no text form of its own, although its elements do.
  EXPECT_EQ(toText(*copy), u"");
  destroyValue(copy);
}

TEST(DbValueTest, EmptyRangesAndListsCopy) {
  DbValue source;
  for (std::uint32_t kind : {kindRange, kindMultiple}) {
    // Both rounds reuse one local source. Its data stays null, so constructing it again loses
    // nothing.
    constructValue(&source, int32sValue);
    source.kind = kind;
    DbValue* copy = createValueCopy(&source);
    EXPECT_EQ(copy->kind, kind);
    EXPECT_EQ(copy->data, nullptr);
    destroyValue(copy);
  }
  // An empty list is not the same as no list: the copy must have a list record of its own, with
  // count 0 and a null array.
  auto* list = static_cast<DbValueList*>(hostAlloc(sizeof(DbValueList)));
  *list = DbValueList{sizeof(DbValueList), 0, nullptr};
  source.kind = kindMultiple;
  source.data = list;
  DbValue* copy = createValueCopy(&source);
  ASSERT_NE(copy->data, nullptr);
  EXPECT_EQ(static_cast<DbValueList*>(copy->data)->count, 0u);
  EXPECT_EQ(static_cast<DbValueList*>(copy->data)->values, nullptr);
  destroyValue(copy);
  clearValue(&source);
}

TEST(DbValueTest, RangeWithoutLowerBound) {
  DbValue* upper = int32ValueOf(3);
  // A missing bound becomes an empty value of the range's type, not a null pointer. Code that
  // looks for a bound has to test the value's kind, as the checks below do.
  DbRange* range = createRange(int32sValue, nullptr, 0, upper, 1);
  ASSERT_NE(range->startValue, nullptr);
  EXPECT_EQ(range->startValue->kind, kindNone);
  EXPECT_EQ(range->startValue->valueType, int32sValue);
  EXPECT_FALSE(hasLowerBound(*range));
  EXPECT_TRUE(hasUpperBound(*range));
  destroyRange(range);
  destroyValue(upper);
}

TEST(DbValueTest, CopyFromRejectsUnknownKindsAndAcceptsNull) {
  DbValue source;
  constructValue(&source, int32sValue);
  source.kind = 9;
  DbValue* value = int32ValueOf(4);
  // An unknown kind returns 11 and still empties the target, so the 4 it held before is gone.
  EXPECT_EQ(copyFrom(value, &source), 11);
  EXPECT_EQ(value->kind, kindNone);
  EXPECT_EQ(copyFrom(value, nullptr), 0);
  EXPECT_EQ(value->kind, kindNone);
  destroyValue(value);
}

TEST(DbValueTest, TextForms) {
  struct Case {
    DbValue* value;
    const char16_t* expected;
  } cases[] = {
      {int32ValueOf(-5), u"-5"},
      {stringValueOf(u"text"), u"text"},
      {createValue(int32sValue), u""},
      {listWithRange(), u""},
  };
  for (Case& c : cases) {
    EXPECT_EQ(toText(*c.value), c.expected);
    destroyValue(c.value);
  }
  DbValue* memo = createValue(memoValue);
  setData(memo, memoValue, const_cast<char16_t*>(u"memo text"), 1);
  EXPECT_EQ(toText(*memo), u"memo text");
  DbDecimal d;
  ASSERT_TRUE(decimalFromText(u"-12.50", &d));
  setData(memo, decimalValue, &d, 1);
  // The text form drops the trailing zero: "-12.50" reads back as "-12.5".
  EXPECT_EQ(toText(*memo), u"-12.5");
  platform::GlobalHandle block = blockOf("bytes");
  // For a blob the data is the address of a handle, not the handle itself. The value copies the
  // block, so the test still frees its own at the end.
  setData(memo, blobValue, &block, 1);
  EXPECT_EQ(memo->kind, kindSingle);
  EXPECT_EQ(toText(*memo), u"");
  destroyValue(memo);
  platform::globalFree(block);
}

TEST(DbValueTest, DuplicatedBlobIsIndependent) {
  platform::GlobalHandle block = blockOf("payload");
  void* copy = duplicateData(&block, blobValue);
  ASSERT_NE(copy, nullptr);
  platform::GlobalHandle copied;
  // The duplicate is a slot holding a new handle, which is copied out so that the block behind it
  // can be compared.
  std::memcpy(&copied, copy, sizeof copied);
  EXPECT_NE(copied, block);
  EXPECT_EQ(blockText(copied), "payload");
  freeData(copy, blobValue);
  EXPECT_EQ(blockText(block), "payload");

  platform::GlobalHandle written = nullptr;
  // Writing a blob stores a handle to a fresh block in the destination, and the receiver has to
  // free it.
  writeData(&block, &written, sizeof written, blobValue);
  ASSERT_NE(written, nullptr);
  EXPECT_NE(written, block);
  EXPECT_EQ(blockText(written), "payload");
  platform::globalFree(written);
  platform::globalFree(block);

  EXPECT_EQ(copyGlobalBlock(nullptr), nullptr);
  platform::GlobalHandle empty = platform::globalAlloc(platform::kGlobalMovable, 0);
  EXPECT_EQ(copyGlobalBlock(empty), nullptr);
  platform::GlobalHandle none = nullptr;
  EXPECT_EQ(duplicateData(&none, blobValue), nullptr);
  platform::globalFree(empty);
}

TEST(DbValueTest, WriteDataCutsTextsAndRefusesSmallDestinations) {
  char16_t dest[8];
  // Filling with 0xFF makes each unit 0xFFFF, so a write past the permitted size would show.
  std::memset(dest, 0xFF, sizeof dest);
  // The size is in bytes: 12 bytes are 6 units, which hold five characters and the NUL. dest[6]
  // must stay untouched.
  writeData(u"0123456789", dest, 12, stringValue);
  EXPECT_EQ(std::u16string(dest), u"01234");
  EXPECT_EQ(dest[6], 0xFFFF);

  writeData(u"ab", dest, 16, memoValue);
  EXPECT_EQ(std::u16string(dest), u"ab");

  const double number = 2.5;
  double out = 7;
  // Unlike a text, a number is never cut: 4 bytes cannot take the 8 of a double, so out keeps its
  // 7.
  writeData(&number, &out, 4, numberValue);
  EXPECT_EQ(out, 7);
  writeData(&number, &out, 8, numberValue);
  EXPECT_EQ(out, 2.5);
  writeData(nullptr, &out, 8, numberValue);
  writeData(&number, nullptr, 8, numberValue);
}

TEST(DbValueTest, FixedSizesAndPlainCopies) {
  struct Case {
    std::uint32_t type;
    std::uint32_t size;
  } cases[] = {{0, 1},
               {1, 1},
               {2, 2},
               {3, 2},
               {8, 2},
               {4, 4},
               {5, 4},
               {100, 4},
               {6, 8},
               {7, 8},
               {17, 8},
               {18, 8},
               {9, 12},
               {10, 12},
               {15, 12},
               {16, 16},
               {11, 0},
               {13, 0},
               {12, 0},
               {50, 0},
               {255, 0},
               {14, sizeof(void*)},
               {101, sizeof(void*)}};
  const unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (const Case& c : cases) {
    EXPECT_EQ(fixedValueSize(c.type), c.size) << c.type;
    // Blob and interface slots hold a handle or pointer that duplicating would follow, so these
    // made-up bytes must not be passed for them. Types of size 0 have no fixed bytes to compare.
    if (c.type == blobValue || c.type == interfaceValue || c.size == 0) continue;
    void* copy = duplicateData(bytes, c.type);
    ASSERT_NE(copy, nullptr) << c.type;
    EXPECT_EQ(0, std::memcmp(copy, bytes, c.size)) << c.type;
    freeData(copy, c.type);
  }
  EXPECT_EQ(duplicateData(bytes, 50), nullptr);
  EXPECT_EQ(duplicateData(nullptr, int32sValue), nullptr);
  freeData(nullptr, int32sValue);
}

TEST(DbValueTest, InterfaceValuesHoldOneReferencePerCopy) {
  CountedObject object = makeObject();
  DbUnknown* pointer = &object.base;
  DbValue* value = createValue(interfaceValue);
  setData(value, interfaceValue, &pointer, 1);
  // One reference is the test's and one the value's. The copy makes 3, clearing it 2, and
  // writeData 3 again, since the written pointer carries its own reference.
  EXPECT_EQ(object.references, 2);

  DbValue* copy = createValueCopy(value);
  EXPECT_EQ(object.references, 3);
  clearValue(copy);
  EXPECT_EQ(object.references, 2);

  DbUnknown* written = nullptr;
  writeData(value->data, &written, sizeof written, interfaceValue);
  EXPECT_EQ(written, pointer);
  EXPECT_EQ(object.references, 3);
  countedRelease(written);

  // This copy was cleared above, so destroying it must not release a second time. Only the
  // original's reference goes, leaving 1.
  destroyValue(copy);
  destroyValue(value);
  EXPECT_EQ(object.references, 1);

  DbUnknown* none = nullptr;
  // A null interface pointer still gets a slot, whereas a null blob handle gives no duplicate at
  // all.
  void* slot = duplicateData(&none, interfaceValue);
  ASSERT_NE(slot, nullptr);
  freeData(slot, interfaceValue);
}

// A value of kind field or parameter owns its record: a copy is a deep copy
// of the record (the field's table is shared), clearing frees it whole.
TEST(DbValueTest, ReferencesCopyTheirRecordsDeeply) {
  TableInfo table;
  constructTableInfo(&table);
  FieldInfo* field = createRecord<FieldInfo>();
  field->table = &table;
  field->fieldName = duplicateWide(u"amount");
  ParameterInfo* parameter = createRecord<ParameterInfo>();
  parameter->parameterName = duplicateWide(u"@since");
  parameter->defaultValue = int32ValueOf(7);

  DbValue fieldValue;
  constructValue(&fieldValue, notSetValue);
  fieldValue.kind = kindField;
  // The value takes over the record here, so clearValue below frees it and field must not be used
  // after that.
  fieldValue.data = field;
  DbValue* fieldCopy = createValueCopy(&fieldValue);
  ASSERT_EQ(fieldCopy->kind, kindField);
  const auto* copiedField = static_cast<const FieldInfo*>(fieldCopy->data);
  ASSERT_NE(copiedField, nullptr);
  ASSERT_NE(copiedField, field);
  EXPECT_EQ(copiedField->table, &table);
  ASSERT_NE(copiedField->fieldName, field->fieldName);
  EXPECT_EQ(wideView(copiedField->fieldName), u"amount");

  DbValue parameterValue;
  constructValue(&parameterValue, notSetValue);
  parameterValue.kind = kindParameter;
  parameterValue.data = parameter;
  DbValue* parameterCopy = createValueCopy(&parameterValue);
  ASSERT_EQ(parameterCopy->kind, kindParameter);
  const auto* copiedParameter = static_cast<const ParameterInfo*>(parameterCopy->data);
  ASSERT_NE(copiedParameter, nullptr);
  ASSERT_NE(copiedParameter, parameter);
  EXPECT_EQ(wideView(copiedParameter->parameterName), u"@since");
  ASSERT_NE(copiedParameter->defaultValue, nullptr);
  ASSERT_NE(copiedParameter->defaultValue, parameter->defaultValue);
  EXPECT_EQ(toText(*copiedParameter->defaultValue), u"7");

  // Clearing the sources leaves the copies intact (and, under the sanitizer
  // build, leaks nothing).
  clearValue(&fieldValue);
  clearValue(&parameterValue);
  EXPECT_EQ(wideView(copiedField->fieldName), u"amount");
  EXPECT_EQ(toText(*copiedParameter->defaultValue), u"7");
  destroyValue(fieldCopy);
  destroyValue(parameterCopy);

  // A reference without a record copies as one without a record.
  for (std::uint32_t kind : {kindField, kindParameter}) {
    DbValue empty;
    constructValue(&empty, notSetValue);
    empty.kind = kind;
    DbValue* copy = createValueCopy(&empty);
    EXPECT_EQ(copy->kind, kind);
    EXPECT_EQ(copy->data, nullptr);
    destroyValue(copy);
  }
  // Comes last because the field and its copy both point at this table.
  destroyTableInfo(&table);
}

// Tells a full copy of listWithRange from a partial one. It relies on that shape: the second
// element is the range, and both its bounds must be present.
bool isCompleteCopy(const DbValue* copy) {
  if (copy == nullptr || copy->kind != kindMultiple || copy->data == nullptr) return false;
  const auto* list = static_cast<const DbValueList*>(copy->data);
  for (std::uint32_t i = 0; i < list->count; ++i) {
    if (list->values[i] == nullptr || !hasValue(*list->values[i])) return false;
  }
  const auto* range = static_cast<const DbRange*>(list->values[1]->data);
  return hasLowerBound(*range) && hasUpperBound(*range);
}

// Every allocation of a deep copy may fail: the copy is then partial or
// absent, nothing crashes, and (under the sanitizer build) nothing leaks.
TEST(DbValueTest, CopiesSurviveEveryAllocationFailure) {
  DbValue* source = listWithRange();
  // Each round lets one more allocation succeed than the last, so the failure moves through the
  // whole copy until one completes. The limit of 50 stops the loop if none does.
  for (long successes = 0;; ++successes) {
    ASSERT_LT(successes, 50);
    failHostAllocationAfter(successes);
    DbValue* copy = createValueCopy(source);
    failHostAllocationAfter(-1);
    // With no allocation allowed, not even the outer DbValue exists. With one, it exists but stays
    // empty.
    if (successes == 0) {
      EXPECT_EQ(copy, nullptr);
    }
    if (successes == 1) {
      EXPECT_EQ(copy->kind, kindNone);  // no list record
    }
    // Has to be worked out before destroyValue, which frees what it reads.
    const bool complete = isCompleteCopy(copy);
    destroyValue(copy);
    if (complete) break;
  }
  DbValue* target = createValue(notSetValue);
  failHostAllocationAfter(0);
  // The target is created before failures are switched on, so only the copying fails. The result
  // is 10, distinct from the 11 for an unknown kind, and the target is left empty.
  EXPECT_EQ(copyFrom(target, source), 10);
  failHostAllocationAfter(-1);
  EXPECT_EQ(target->kind, kindNone);
  destroyValue(target);
  destroyValue(source);
}

}  // namespace
}  // namespace vldb
