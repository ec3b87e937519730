// Host records: construction values, copies that read only what the source's
// record size covers (hosts built against older, shorter layouts), frees that
// respect ownership, and the pointer and record lists.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "model/db_value.h"
#include "model/host_records.h"
#include "model/property_collection.h"
#include "model/strings.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// Record sizes of older hosts, named by the member they end with (the
// production build's sizes are 36, 40, ... for a TableInfo).
#define END_OF(Record, member) \
  static_cast<std::uint32_t>(offsetof(Record, member) + sizeof(Record::member))

// A full source table with every member set.
struct SourceTable {
  TableInfo table{};
  // The record's members point to non-const text, hence the casts. Literals and member arrays are
  // not host allocations, so this table must not be passed to freeRecord.
  char16_t* qualifiers[2] = {const_cast<char16_t*>(u"dbo"), const_cast<char16_t*>(u"db")};
  char16_t* qualifierTexts[2] = {const_cast<char16_t*>(u"q1"), const_cast<char16_t*>(u"q2")};
  std::uint8_t block[3] = {1, 2, 3};

  // The size is what the host claims to have filled in, but every member gets a value here
  // whatever the size says. A copy that reads past the claimed size therefore shows a visible 7,
  // 8, 9 or text instead of a harmless zero.
  explicit SourceTable(std::uint32_t size) {
    table.size = size;
    table.tableName = const_cast<char16_t*>(u"Orders");
    table.qualifiedName = const_cast<char16_t*>(u"db.dbo.Orders");
    table.nQualifiers = 2;
    table.qualifiers = qualifiers;
    table.tableType = TableType_View;
    table.hostText = const_cast<char16_t*>(u"host");
    table.hostFlag = 7;
    table.hostText2 = const_cast<char16_t*>(u"host2");
    table.hostBlock = block;
    table.hostBlockLength = sizeof block;
    // The block is a member of this struct, so the source does not own it. The copy allocates its
    // own block and has to set its flag to 1 instead of taking this 0 over.
    table.ownsHostBlock = 0;
    table.qualifierTexts = qualifierTexts;
    table.hostFlag2 = 8;
    table.hostFlag3 = 9;
    // Null here, yet the copy must still come with an empty collection.
    table.tableProperties = nullptr;
  }
};

struct TableCopyCase {
  // Given to the source as its record size. The flags below say which of the tail members that
  // size covers, and so which the copy must carry.
  std::size_t size;
  bool hostText, hostFlag, hostText2, block, qualifierTexts, hostFlag2, hostFlag3;
};

class TableCopyTest : public ::testing::TestWithParam<TableCopyCase> {};

// One fully set source is copied under a shrinking size. Members in front of hostText are expected
// in each case; a tail member is expected with the source's value when its flag is set, and
// otherwise with the value a newly constructed record has.
TEST_P(TableCopyTest, MembersBeyondTheSourceSizeKeepTheirConstructionValues) {
  const TableCopyCase& c = GetParam();
  SourceTable source(static_cast<std::uint32_t>(c.size));
  TableInfo* copy = createTableInfoCopy(&source.table);
  ASSERT_NE(copy, nullptr);
  // The copy is a full record of the current layout, so its size is the full one and not the
  // shorter size of the source.
  EXPECT_EQ(copy->size, sizeof(TableInfo));
  EXPECT_EQ(wideString(copy->qualifiedName), u"db.dbo.Orders");
  EXPECT_EQ(wideString(copy->qualifiers[1]), u"db");
  EXPECT_EQ(copy->tableType, TableType_View);
  EXPECT_EQ(copy->hostText != nullptr, c.hostText);
  EXPECT_EQ(copy->hostFlag, c.hostFlag ? 7 : 0);
  EXPECT_EQ(copy->hostText2 != nullptr, c.hostText2);
  EXPECT_EQ(copy->hostBlock != nullptr, c.block);
  // Pointer and length go together: a copy without the block must not keep the length 3, or a
  // reader would run over a null block.
  EXPECT_EQ(copy->hostBlockLength, c.block ? 3u : 0u);
  if (c.block) {
    EXPECT_EQ(std::memcmp(copy->hostBlock, source.block, 3), 0);
  }
  EXPECT_EQ(copy->ownsHostBlock, 1) << "the copy owns what it made";
  EXPECT_EQ(copy->qualifierTexts != nullptr, c.qualifierTexts);
  EXPECT_EQ(copy->hostFlag2, c.hostFlag2 ? 8 : 0);
  EXPECT_EQ(copy->hostFlag3, c.hostFlag3 ? 9 : 0);
  ASSERT_NE(copy->tableProperties, nullptr);
  EXPECT_EQ(copy->tableProperties->count, 0u);
  freeRecord(copy);
}

// The sizes sit on member boundaries. The one that stops a byte short of the end of ownsHostBlock
// already covers the block's pointer and length, yet the block is not taken: it is copied only
// once all three members are covered.
INSTANTIATE_TEST_SUITE_P(
    BySize, TableCopyTest,
    ::testing::Values(TableCopyCase{static_cast<std::uint32_t>(offsetof(TableInfo, hostText)), false, false, false, false, false, false, false},
                      TableCopyCase{END_OF(TableInfo, hostText), true, false, false, false, false, false, false},
                      TableCopyCase{END_OF(TableInfo, hostText2), true, true, true, false, false, false, false},
                      TableCopyCase{END_OF(TableInfo, ownsHostBlock) - 1, true, true, true, false, false, false, false},
                      TableCopyCase{END_OF(TableInfo, ownsHostBlock), true, true, true, true, false, false, false},
                      TableCopyCase{END_OF(TableInfo, qualifierTexts), true, true, true, true, true, false, false},
                      TableCopyCase{END_OF(TableInfo, hostFlag3), true, true, true, true, true, true, true},
                      TableCopyCase{sizeof(TableInfo), true, true, true, true, true, true, true}));

TEST(TableInfoRecord, ConstructionValuesAndABlockItDoesNotOwn) {
  TableInfo* table = createRecord<TableInfo>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->size, sizeof(TableInfo));
  EXPECT_EQ(table->tableType, 1);
  EXPECT_EQ(table->ownsHostBlock, 1);
  EXPECT_NE(table->tableProperties, nullptr);
  // A local array. The flag is 1 after construction, so it must be cleared before freeRecord,
  // which would otherwise hand a stack address to the allocator.
  std::uint8_t notOwned[4];
  table->hostBlock = notOwned;
  table->ownsHostBlock = 0;
  freeRecord(table);  // would fail under the sanitizer if the block were freed
}

TEST(TableInfoRecord, CopyOfPropertiesIsIndependent) {
  SourceTable source(sizeof(TableInfo));
  source.table.tableProperties = createPropertyCollection();
  DbProperty property;
  constructProperty(&property);
  property.name = const_cast<char16_t*>(u"key");
  addCopy(source.table.tableProperties, &property);
  // The collection holds its own copy by now. The name is a literal and is only detached, while
  // the value made by constructProperty belongs to this test and has to be released.
  property.name = nullptr;
  destroyValue(property.value);
  TableInfo* copy = createTableInfoCopy(&source.table);
  // Freed before the copy is looked at, so a copy that shared the collection or one of its names
  // would read freed memory.
  freePropertyCollection(source.table.tableProperties);
  ASSERT_EQ(copy->tableProperties->count, 1u);
  EXPECT_EQ(wideString(copy->tableProperties->properties[0]->name), u"key");
  freeRecord(copy);
}

TEST(FieldInfoRecord, CopySharesTheTableAndReadsTheTailBySize) {
  TableInfo table{};
  FieldInfo source{};
  // Ends exactly where hostText2 begins. That member and hostValue2 are set below all the same, so
  // reading beyond the size would bring in "beyond" and 42.
  source.size = offsetof(FieldInfo, hostText2);
  source.table = &table;
  source.fieldKind = FieldKind_Expression;
  source.fieldName = const_cast<char16_t*>(u"amount");
  source.valueType = numberValue;
  source.legacyFieldValue = 5;
  source.hostText2 = const_cast<char16_t*>(u"beyond");
  source.hostValue2 = 42;
  FieldInfo* copy = createFieldInfoCopy(&source);
  EXPECT_EQ(copy->size, sizeof(FieldInfo));
  // The table is shared by address, not copied, so it has to outlive the field record.
  EXPECT_EQ(copy->table, &table);
  EXPECT_EQ(copy->fieldKind, FieldKind_Expression);
  EXPECT_EQ(wideString(copy->fieldName), u"amount");
  EXPECT_EQ(copy->valueType, std::uint32_t{numberValue});
  EXPECT_EQ(copy->legacyFieldValue, 5);
  EXPECT_EQ(copy->hostText2, nullptr);
  EXPECT_EQ(copy->hostValue2, 0);
  freeRecord(copy);  // leaves the table alone
  // The same source with the full size: now both tail members must come over, which shows that the
  // size alone made the difference.
  source.size = sizeof(FieldInfo);
  copy = createFieldInfoCopy(&source);
  EXPECT_EQ(wideString(copy->hostText2), u"beyond");
  EXPECT_EQ(copy->hostValue2, 42);
  freeRecord(copy);
}

TEST(ParameterInfoRecord, ShortSourceCopiesOnlyTheValuesItHolds) {
  ParameterInfo source{};
  // The size ends inside the array, after three 16-bit values, that is 6 bytes past its start.
  // From the values 1 to 6 the copy takes 1, 2 and 3, and index 3 stays 0.
  source.size = offsetof(ParameterInfo, parameterValues) + 3 * sizeof(std::int16_t);
  source.parameterName = const_cast<char16_t*>(u"@p");
  source.valueType = int32sValue;
  source.precision = 10;
  for (int i = 0; i < 6; ++i) source.parameterValues[i] = static_cast<std::int16_t>(i + 1);
  // Lies beyond the claimed size, so the copy shows the construction value 1 and not this 9.
  source.hostFlag = 9;
  DbValue value{};
  constructValue(&value, int32sValue);
  std::int32_t number = 17;
  setData(&value, int32sValue, &number, 1);
  source.defaultValue = &value;
  ParameterInfo* copy = createParameterInfoCopy(&source);
  EXPECT_EQ(copy->size, sizeof(ParameterInfo));
  EXPECT_EQ(wideString(copy->parameterName), u"@p");
  EXPECT_EQ(copy->precision, 10);
  EXPECT_EQ(copy->parameterValues[0], 1);
  EXPECT_EQ(copy->parameterValues[2], 3);
  EXPECT_EQ(copy->parameterValues[3], 0);
  EXPECT_EQ(copy->hostFlag, 1);
  ASSERT_NE(copy->defaultValue, nullptr);
  // The default value is copied in depth: the copy has a value of its own, which freeRecord
  // releases with it, while the local one is cleared separately at the end.
  EXPECT_NE(copy->defaultValue, &value);
  EXPECT_EQ(*static_cast<std::int32_t*>(copy->defaultValue->data), 17);
  freeRecord(copy);
  clearValue(&value);
}

TEST(TableInfoOptionsRecord, FlagIsReadOnlyWhenTheSizeHoldsIt) {
  // A size of 8 covers the size and kind members and stops before hostFlag, so the 3 is not read.
  // With 10 the flag is covered and comes over. In both cases the result carries the full size of
  // 16.
  TableInfoOptions source{8, 5, 3, 0, 0};
  TableInfoOptions copy = copyTableInfoOptions(&source);
  EXPECT_EQ(copy.size, 16u);
  EXPECT_EQ(copy.kind, 5u);
  EXPECT_EQ(copy.hostFlag, 0);
  source.size = 10;
  EXPECT_EQ(copyTableInfoOptions(&source).hostFlag, 3);
}

struct LogonCopyCase {
  // The record size the source claims; block and value tell whether the copy must have its own
  // hostBlock and hostValue at that size.
  std::size_t size;
  bool block, value;
};

class LogonCopyTest : public ::testing::TestWithParam<LogonCopyCase> {};

TEST_P(LogonCopyTest, ReadsTheBlockAndValueOnlyWhenTheSizeHoldsThem) {
  const LogonCopyCase& c = GetParam();
  std::uint8_t block[2] = {9, 8};
  DbValue value{};
  constructValue(&value, stringValue);
  setData(&value, stringValue, const_cast<char16_t*>(u"v"), 1);
  // Both the block and the value are set whatever the size is, and the block is a local array with
  // the ownership flag 0. The null collection is there to be replaced by an empty one in the copy.
  LogonInfo source{static_cast<std::uint32_t>(c.size), nullptr, block, 2, 0, 0, &value};
  // Starts as false, so the true expected below has to be written by the copy.
  bool complete = false;
  LogonInfo* copy = copyLogonInfo(&source, &complete);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(complete);
  EXPECT_EQ(copy->size, sizeof(LogonInfo));
  EXPECT_EQ(copy->ownsHostBlock, 1);
  ASSERT_NE(copy->logonProperties, nullptr) << "an empty collection when the source has none";
  EXPECT_EQ(copy->hostBlock != nullptr, c.block);
  EXPECT_EQ(copy->hostBlockLength, c.block ? 2u : 0u);
  if (c.block) {
    // Different addresses with equal bytes: a shared block would be freed with the copy, which
    // owns what it holds.
    EXPECT_NE(copy->hostBlock, block);
    EXPECT_EQ(std::memcmp(copy->hostBlock, block, 2), 0);
  }
  EXPECT_EQ(copy->hostValue != nullptr, c.value);
  if (c.value) {
    EXPECT_NE(copy->hostValue, &value);
    EXPECT_EQ(wideString(static_cast<const char16_t*>(copy->hostValue->data)), u"v");
  }
  freeLogonInfo(copy);
  clearValue(&value);
}

// The first three sizes end before ownsHostBlock is covered, so no block is taken even where the
// pointer and its length lie within the size. The fifth stops one byte short of the end of
// hostValue, which must then not be read at all.
INSTANTIATE_TEST_SUITE_P(BySize, LogonCopyTest,
                         ::testing::Values(LogonCopyCase{offsetof(LogonInfo, hostBlock), false, false},
                                           LogonCopyCase{offsetof(LogonInfo, hostBlockLength), false, false},
                                           LogonCopyCase{offsetof(LogonInfo, ownsHostBlock), false, false},
                                           LogonCopyCase{END_OF(LogonInfo, ownsHostBlock), true, false},
                                           LogonCopyCase{END_OF(LogonInfo, hostValue) - 1, true, false},
                                           LogonCopyCase{sizeof(LogonInfo), true, true}));

TEST(LogonInfoRecord, CopyOfTheCollectionIsDeepAndFreeRespectsOwnership) {
  LogonInfo source{sizeof(LogonInfo), createPropertyCollection(), nullptr, 0, 0, 0, nullptr};
  DbProperty property;
  constructProperty(&property);
  property.name = const_cast<char16_t*>(u"Server");
  addCopy(source.logonProperties, &property);
  // Detaches the literal name and then releases the value that constructProperty made; the
  // collection has its own copies of both.
  property.name = nullptr;
  destroyValue(property.value);
  LogonInfo* copy = copyLogonInfo(&source);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->logonProperties, source.logonProperties);
  ASSERT_EQ(copy->logonProperties->count, 1u);
  // The entries differ as well as the collections. With shared entries, freeing the source's
  // collection below would leave the copy with dangling properties.
  EXPECT_NE(copy->logonProperties->properties[0], source.logonProperties->properties[0]);
  EXPECT_EQ(wideString(copy->logonProperties->properties[0]->name), u"Server");
  freePropertyCollection(source.logonProperties);
  // A block the record does not own stays with its owner.
  std::uint8_t notOwned[4];
  // The copied record has no block of its own, because the source had none, so nothing is lost by
  // putting a local array there. With the flag cleared, freeLogonInfo must leave it alone.
  copy->hostBlock = notOwned;
  copy->hostBlockLength = sizeof notOwned;
  copy->ownsHostBlock = 0;
  freeLogonInfo(copy);
}

TEST(RecordLists, FreeSkipsNullEntriesAndToleratesANullList) {
  FieldInfo** list = nullptr;
  ASSERT_EQ(createRecordList<FieldInfo>(3, &list), 0);
  // The entry is freed by hand and then set to null; without the null the list's own free would
  // release it a second time.
  freeRecord(list[1]);
  list[1] = nullptr;
  EXPECT_EQ(freeRecordList(3u, list), 0);
  EXPECT_EQ(freeRecordList<FieldInfo>(3u, nullptr), 0);
}

TEST(RecordLists, CountOfZeroWritesNothing) {
  // Points at itself, a distinctive non-null address, so any write by the two calls shows when it
  // is compared with the saved value. A count of zero and a negative one both succeed without
  // making a list.
  void** pointers = reinterpret_cast<void**>(&pointers);
  void** before = pointers;
  EXPECT_EQ(createPointerList(0, &pointers), 0);
  EXPECT_EQ(createPointerList(-2, &pointers), 0);
  EXPECT_EQ(pointers, before);
}

TEST(RecordLists, OutOfMemoryKeepsTheRecordsMadeSoFar) {
  TableInfo** list = nullptr;
  // The array, then two records of two allocations each (record, properties).
  failHostAllocationAfter(5);
  // The array takes the first allocation, list[0] the second and third, and list[1] the fourth and
  // fifth. The sixth fails while list[2] is made, so the call answers 10 and list[3] is still
  // null.
  EXPECT_EQ(createRecordList<TableInfo>(4, &list), 10);
  failHostAllocationAfter(-1);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list[0], nullptr);
  EXPECT_NE(list[1], nullptr);
  EXPECT_EQ(list[3], nullptr);
  // The full count is passed although the list is only partly filled. This works because entries
  // not reached are null, so a caller can clean up without knowing how far the call came.
  freeRecordList(4u, list);
  // Now the array itself cannot be allocated.
  failHostAllocationAfter(0);
  EXPECT_EQ(createPointerList(2, reinterpret_cast<void***>(&list)), 10);
  failHostAllocationAfter(-1);
}

TEST(HostAllocator, FailsOnlyTheNthOrEveryOneFromItAndCountsWhatIsLive) {
  // The counters run on from earlier tests, so the checks below compare differences and not
  // absolute numbers.
  const HostAllocationCounts before = hostAllocationCounts();
  // With true as the second argument only one allocation fails: one succeeds, the next returns
  // null, and the third succeeds again.
  failHostAllocationAfter(1, true);
  void* first = hostAlloc(8);
  void* second = hostAlloc(8);
  void* third = hostAllocZeroed(2, 4);
  failHostAllocationAfter(-1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  // The refused request is counted as made, so the difference is 3, while only the two blocks
  // handed out count as live.
  EXPECT_EQ(hostAllocationCounts().made - before.made, 3);
  EXPECT_EQ(hostAllocationCounts().live - before.live, 2);
  hostFree(first);
  hostFree(third);
  hostFree(nullptr);
  EXPECT_EQ(hostAllocationCounts().live, before.live);

  // Without the second argument the failure lasts: the first request and those after it return
  // null until -1 switches it off. Failed requests leave the live count alone.
  failHostAllocationAfter(0);
  first = hostAlloc(8);
  second = hostAlloc(8);
  failHostAllocationAfter(-1);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(hostAllocationCounts().live, before.live);
}

TEST(HostAllocator, CountsTheFailuresOfEachThreadApart) {
  const long before = hostAllocationFailuresOnThisThread();
  // A value no count can have, so a thread that never stored its result would be noticed.
  long otherThread = -1;
  failHostAllocationAfter(0);
  EXPECT_EQ(hostAlloc(8), nullptr);
  // The injected failure applies to this thread too, but it must be counted here only. The thread
  // is joined at once, which makes its result readable and keeps the injection switched on while
  // it runs.
  std::thread([&] {
    const long start = hostAllocationFailuresOnThisThread();
    hostFree(hostAllocZeroed(1, 8));
    otherThread = hostAllocationFailuresOnThisThread() - start;
  }).join();
  failHostAllocationAfter(-1);
  EXPECT_EQ(hostAllocZeroed(SIZE_MAX / 2, 4), nullptr);  // too large is a failure too
  hostFree(hostAlloc(8));
  // Two failures belong to this thread: the injected one and the oversized request. The other
  // thread's failure and the last, successful allocation must not be in the sum.
  EXPECT_EQ(hostAllocationFailuresOnThisThread() - before, 2);
  EXPECT_EQ(otherThread, 1);
}

TEST(ServerFunctionRecords, WholeTreeIsFreed) {
  ServerFunctionInfo* info = createRecord<ServerFunctionInfo>();
  ASSERT_EQ(createRecordList<ServerFunctionGroup>(1, &info->groups), 0);
  // The count is set by hand after the list is made. Freeing relies on it to know how many entries
  // there are, so a count left at zero would leave the group behind.
  info->nGroups = 1;
  ServerFunctionGroup* group = info->groups[0];
  group->name = duplicateWide(u"Numeric");
  ASSERT_EQ(createRecordList<ServerFunction>(2, &group->functions), 0);
  group->nFunctions = 2;
  ServerFunction* function = group->functions[0];
  EXPECT_EQ(function->valueType, 255u);
  function->name = duplicateWide(u"abs");
  ASSERT_EQ(createRecordList<FunctionArgument>(1, &function->arguments), 0);
  function->nArguments = 1;
  EXPECT_EQ(function->arguments[0]->valueType, 255u);
  // A separate record with a list of its own, one level deeper than the arguments, so freeing has
  // to follow both branches of the function.
  function->detail = createRecord<FunctionDetail>();
  ASSERT_EQ(createRecordList<FunctionArgument>(1, &function->detail->entries), 0);
  function->detail->nEntries = 1;
  function->detail->entries[0]->name = duplicateWide(u"x");
  freeRecord(info);  // the sanitizer build reports anything left behind
}

TEST(ForeignKeyRecords, ConstructionValuesAndFree) {
  ForeignKeyInfo* key = createRecord<ForeignKeyInfo>();
  EXPECT_EQ(key->size, sizeof(ForeignKeyInfo));
  EXPECT_EQ(key->hostValue1, 1);
  EXPECT_EQ(key->hostValue2, 4);
  key->fields = createRecord<ForeignKeyFields>();
  key->fields->firstTable = duplicateWide(u"a");
  // One count serves both arrays below, so they have to be of equal length.
  key->fields->nFields = 1;
  key->fields->firstFields = hostAllocArray<char16_t*>(1);
  key->fields->secondFields = hostAllocArray<char16_t*>(1);
  key->fields->firstFields[0] = duplicateWide(u"id");
  freeRecord(key);
}

}  // namespace
}  // namespace vldb
