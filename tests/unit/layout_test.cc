// The two binary boundaries as the other side sees them: legacy records as a
// legacy driver lays them out in memory, the entry-point and export lists as
// a loader walks them. Offsets and sizes themselves are static_asserts in the
// headers; what is checked here needs memory or the lists at run time.

#include <olddb/olddb.h>
#include <vldb/exports.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records a legacy driver allocates may lie anywhere, also inside arrays of
// other records: byte-packing must leave them without alignment needs.
static_assert(alignof(PreQELogonInfo) == 1, "packed");
static_assert(alignof(PreQEDataFileInfo) == 1, "packed");
static_assert(alignof(PreQEFieldInfo) == 1, "packed");
static_assert(alignof(PreQEParamValue) == 1, "packed");
static_assert(alignof(PreQETableLink) == 1, "packed");
static_assert(alignof(PreQELinkInfo) == 1, "packed");
static_assert(alignof(PreQEReadInfo) == 1, "packed");

// Writes field record `index` the way a legacy driver of the given interface
// version would: member by member at its own offset, `stride` bytes apart.
void writeFieldRecord(std::vector<unsigned char>& memory, size_t stride, size_t index,
                      char* name, int16_t type, uint16_t recordOffset, char* thirdText,
                      bool withThirdText) {
  unsigned char* record = memory.data() + index * stride;
  std::memcpy(record + offsetof(PreQEFieldInfo, name), &name, sizeof name);
  std::memcpy(record + offsetof(PreQEFieldInfo, fieldType), &type, sizeof type);
  std::memcpy(record + offsetof(PreQEFieldInfo, recordOffset), &recordOffset,
              sizeof recordOffset);
  if (withThirdText) {
    std::memcpy(record + offsetof(PreQEFieldInfo, thirdText), &thirdText, sizeof thirdText);
  }
}

TEST(LayoutTest, FieldRecordsAreSteppedThroughWithTheirInterfaceStride) {
  char names[3][12] = {"id", "name", "amount"};
  char texts[3][12] = {"t-id", "t-name", "t-amount"};
  for (bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "full");
    const size_t stride = OLD_DB::fieldInfoStride(compact);
    std::vector<unsigned char> memory(3 * stride + sizeof(PreQEFieldInfo), 0);
    for (size_t i = 0; i < 3; ++i) {
      writeFieldRecord(memory, stride, i, names[i], static_cast<int16_t>(4 + i),
                       static_cast<uint16_t>(10 * i), texts[i], !compact);
    }
    auto* first = reinterpret_cast<PreQEFieldInfo*>(memory.data());
    for (size_t i = 0; i < 3; ++i) {
      const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(first, i, compact);
      EXPECT_EQ(field->name, names[i]);
      EXPECT_EQ(field->fieldType, 4 + static_cast<int>(i));
      EXPECT_EQ(field->recordOffset, 10 * i);
      // A compact record has no third text: the bytes there belong to the
      // next record (its name) and must not be taken for one.
      EXPECT_EQ(OLD_DB::fieldThirdText(field, compact), compact ? nullptr : texts[i]);
    }
  }
}

TEST(LayoutTest, CompactStrideEndsWhereTheThirdTextBegins) {
  EXPECT_EQ(OLD_DB::compactFieldInfoStride + sizeof(char*), OLD_DB::fullFieldInfoStride);
  EXPECT_EQ(OLD_DB::fieldInfoStride(true), OLD_DB::compactFieldInfoStride);
  EXPECT_EQ(OLD_DB::fieldInfoStride(false), OLD_DB::fullFieldInfoStride);
}

template <size_t... I>
std::vector<std::pair<std::string, std::string>> entryPointNamePairs(
    std::index_sequence<I...>) {
  return {{OLD_DB::EntryPoint<static_cast<OLD_DB::EntryPointIndex>(I)>::name,
           OLD_DB::entryPointNames[I]}...};
}

TEST(LayoutTest, EveryEntryPointIsLookedUpOnceUnderItsOwnName) {
  auto pairs = entryPointNamePairs(std::make_index_sequence<OLD_DB::entryPointCount>());
  std::set<std::string> seen;
  for (const auto& [byType, byIndex] : pairs) {
    EXPECT_EQ(byType, byIndex);
    EXPECT_TRUE(seen.insert(byIndex).second) << byIndex << " listed twice";
  }
  // The binding order ends with the language step and starts with the
  // capability question.
  EXPECT_STREQ(OLD_DB::entryPointNames[0], "SQLGetCapability");
  EXPECT_STREQ(OLD_DB::entryPointNames[OLD_DB::SetPLangCodeIndex], "SetPLangCode");
  EXPECT_EQ(OLD_DB::SetPLangCodeIndex, OLD_DB::entryPointCount - 1);
}

TEST(LayoutTest, EveryExportIsNamedOnce) {
  std::set<std::string> seen;
  for (const char* name : vldbExportNames) {
    EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
    EXPECT_TRUE(std::strncmp(name, "Db", 2) == 0 || std::strcmp(name, "IsThreadSafe") == 0)
        << name;
  }
}

}  // namespace
