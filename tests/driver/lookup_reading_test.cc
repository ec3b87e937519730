// Lookup reading over the scripted legacy library: when a query asking for
// it gets an index of its first table and when it falls back to sequential
// reading, the key value with and without ConvertTessel2Native, and key
// changes through DbUpdateFilter.

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <optional>

#include "driver/lookup_reading.h"
#include "driver/query_fixture.h"

namespace vldb::testing {
namespace {

// Each test scripts the legacy library, sets a record selection, runs execute() and then reads the
// outcome from the rowset and from what the library received. The constructor asks for a lookup
// and requires two fields of t, id first, so fields[1] is name. Tests that change the key
// afterwards go through update() on the open rowset, so execute() has to succeed first.
class LookupTest : public QueryTest {
 protected:
  LookupTest() {
    options.lookupRequest = 1;
    id = require(t, u"id");
    require(t, u"name", stringValue, 40);
  }

  // Copies the first four key bytes, so lookupKey must be set. The result is the compared number
  // only when the key was not converted; otherwise the bytes are whatever the conversion wrote.
  std::int32_t keyAsInt() const {
    std::int32_t value = 0;
    std::memcpy(&value, rowset->lookupKey.get(), sizeof value);
    return value;
  }
  SelectionNode* idIs(std::int32_t value) { return host.term(id, Comparison_Equal, host.int32(value)); }

  FieldInfo* id;
};

TEST_F(LookupTest, AnEqualityOnTheFirstKeyFieldReadsByKey) {
  legacy.removeEntryPoint(OLD_DB::ConvertTessel2NativeIndex);
  FieldInfo* name = fields[1];
  // The term on id stands second, so the key value has to be found past a term on another field.
  request.recordSelection =
      host.allOf({host.term(name, Comparison_Equal, host.string(u"x")), idIs(5)});
  ASSERT_EQ(execute(), 0);
  EXPECT_EQ(rowset->sequentialRead, 0);
  EXPECT_EQ(received().sequentialRead, 0);
  EXPECT_TRUE(received().ranges.empty());  // built without the record selection
  EXPECT_EQ(packed(rowset->readInfo.selection), nullptr);
  EXPECT_EQ(packed(rowset->indexInfos[0]->useIndex), 1);
  EXPECT_EQ(packed(rowset->indexInfos[0]->lookupIndex), 0);
  EXPECT_EQ(rowset->lookupKeyLength, 4);
  EXPECT_EQ(rowset->lookupState, 0);
  EXPECT_EQ(rowset->lookupRestart, 1);
  EXPECT_EQ(keyAsInt(), 5);  // the 4 bytes of the value, unchanged
  EXPECT_TRUE(legacy.conversions.empty());
}

TEST_F(LookupTest, TheFirstIndexWhoseFirstKeyFieldIsComparedIsChosen) {
  // Each entry is the number of an index's first key field. Index 0 begins with field 3 and index
  // 1 with field 0, which is id, so lookupIndex becomes 1.
  legacy.indexes["dbo.T"] = std::vector<std::int16_t>{3, 0};
  request.recordSelection = idIs(5);
  ASSERT_EQ(execute(), 0);
  EXPECT_EQ(rowset->sequentialRead, 0);
  EXPECT_EQ(packed(rowset->indexInfos[0]->lookupIndex), 1);
}

TEST_F(LookupTest, AnyOtherSelectionFallsBackToSequentialReadingWithItsRanges) {
  // The defaults are the conditions under which idIs(5) is read by key, so each row departs from
  // them only where its label says. The selection is a function because it is built twice, once
  // for the query and once for the update.
  struct Case {
    const char* label;
    std::function<SelectionNode*()> selection;
    std::optional<std::vector<std::int16_t>> indexes = std::vector<std::int16_t>{0};
    std::int16_t lookupRequest = 1;
    std::vector<TableInfo*> tables = {};
  };
  FieldInfo* key = host.field(u, u"key");
  const Case cases[] = {
      {"a range", [&] {
         return host.term(id, Comparison_Equal,
                          host.range(host.int32(1), 1, host.int32(5), 1));
       }},
      {"several values",
       [&] { return host.term(id, Comparison_Equal, host.list({host.int32(1), host.int32(2)})); }},
      {"a not-equal comparison",
       [&] { return host.term(id, Comparison_NotEqual, host.int32(5)); }},
      {"no index information", [&] { return idIs(5); }, std::nullopt},
      {"a field that is no index's first key field", [&] { return idIs(5); },
       std::vector<std::int16_t>{3}},
      {"a field of the second table", [&] { return host.term(key, Comparison_Equal, host.int32(5)); },
       std::vector<std::int16_t>{0}, 1, {t, u}},
      {"no lookup asked for", [&] { return idIs(5); }, std::vector<std::int16_t>{0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Indexes, request and tables are set again on each pass, so no row inherits the settings of
    // the one before.
    legacy.indexes["dbo.T"] = c.indexes;
    options.lookupRequest = c.lookupRequest;
    tables = c.tables;
    request.recordSelection = c.selection();
    ASSERT_EQ(execute(), 0);
    EXPECT_EQ(rowset->sequentialRead, 1);
    EXPECT_EQ(received().sequentialRead, 1);
    EXPECT_EQ(received().ranges.size(), 1u);
    EXPECT_EQ(rowset->lookupKey, nullptr);
    EXPECT_EQ(rowset->lookupState, 0);
    // A sequential rowset takes no key value.
    EXPECT_EQ(update(c.selection()), DbError_NotSupported);
  }
}

TEST_F(LookupTest, TheLegacyDriverConvertsTheKeyIntoItsNativeLayoutWhenItCan) {
  request.recordSelection = idIs(5);
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(legacy.conversions.size(), 1u);
  EXPECT_EQ(legacy.conversions[0].fieldType, 4);
  EXPECT_EQ(legacy.conversions[0].fieldSize, 4);
  const std::int32_t five = 5;
  // The library is handed the raw bytes of the number. Comparing with the bytes of a local
  // variable keeps the check independent of byte order.
  EXPECT_EQ(legacy.conversions[0].value, std::string(reinterpret_cast<const char*>(&five), 4));
  // Five bytes are compared although the field has four, so the converted key may be longer than
  // the field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rowset->lookupKey.get()), 5), "nativ");
  EXPECT_EQ(rowset->lookupState, 0);

  // The scripted failure lasts for both calls below. In an update it leaves the rowset open with
  // lookupState 1; in execute() it leaves neither a rowset nor an open legacy file.
  legacy.fail(OLD_DB::ConvertTessel2NativeIndex, OLD_DB::physDbFailed, u"no native form");
  EXPECT_EQ(update(idIs(6)), DbError_GeneralFailure);
  EXPECT_EQ(takeMessage(), u"no native form");
  EXPECT_EQ(rowset->lookupState, 1);
  close();
  EXPECT_EQ(execute(), DbError_GeneralFailure);
  EXPECT_EQ(rowset, nullptr);
  EXPECT_TRUE(legacy.openFiles.empty());
}

TEST_F(LookupTest, UpdatingTheFilterReplacesTheKeyValue) {
  legacy.removeEntryPoint(OLD_DB::ConvertTessel2NativeIndex);
  request.recordSelection = idIs(5);
  ASSERT_EQ(execute(), 0);
  // Kept to show that later updates write into the same buffer instead of replacing it.
  std::uint8_t* const key = rowset->lookupKey.get();

  EXPECT_EQ(updateFilter(*driver, nullptr, idIs(6), &error), DbError_InvalidArgument);
  // A null selection is accepted, but it leaves the rowset without a usable key value, which
  // lookupState 1 records.
  EXPECT_EQ(update(nullptr), 0);
  EXPECT_EQ(rowset->lookupState, 1);

  for (std::int32_t value : {6, 7}) {
    rowset->lookupRestart = 0;  // as a lookup read leaves it
    EXPECT_EQ(update(idIs(value)), 0);
    EXPECT_EQ(keyAsInt(), value);
    EXPECT_EQ(rowset->lookupKey.get(), key);
    EXPECT_EQ(rowset->lookupState, 0);
    EXPECT_EQ(rowset->lookupRestart, 1);
  }
  // A selection without one value for the key.
  EXPECT_EQ(update(host.term(id, Comparison_Equal, host.list({host.int32(1), host.int32(2)}))),
            DbError_GeneralFailure);
  // The failed update leaves the bytes of 7 in place, so lookupState and not the buffer tells
  // whether there is a key to read by.
  EXPECT_EQ(rowset->lookupState, 1);
  EXPECT_EQ(keyAsInt(), 7);
}

TEST_F(LookupTest, AStringKeyLongerThanTheKeyFieldIsCutAndEnded) {
  legacy.removeEntryPoint(OLD_DB::ConvertTessel2NativeIndex);
  legacy.tables.push_back({"dbo.W", 1, {{"code", 11, 5, 0, std::nullopt, 5, 6}}, "W own"});
  TableInfo* w = host.table(u"w", u"dbo.W");
  tables = {w};
  // Drops id and name, which belong to t, because this query reads only w.
  fields.clear();
  FieldInfo* code = require(w, u"code", stringValue, 10);
  request.recordSelection = host.term(code, Comparison_Equal, host.string(u"ab"));
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(rowset->sequentialRead, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(rowset->lookupKey.get()), "ab");
  EXPECT_EQ(rowset->lookupKeyLength, 6);
  EXPECT_EQ(update(host.term(code, Comparison_Equal, host.string(u"abcdefgh"))), 0);
  // The key's six bytes hold five characters and a closing zero, so "abcdefgh" becomes "abcde" and
  // the zero. The explicit length of 6 makes the comparison include that zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rowset->lookupKey.get()), 6),
            std::string("abcde\0", 6));
}

TEST_F(LookupTest, EveryAllocationFailingInTurnLosesNothing) {
  request.recordSelection = idIs(5);
  // Done once, outside the repeated call, so that the failing allocations fall in executeQuery.
  prepare();
  everyAllocationFailing(
      [&] { return executeQuery(*driver, server(), 2, &request, &options, &rowset, &error); },
      [&](DbError answer) {
        if (answer == 0) {
          // Success must still mean reading by key: a failed allocation may not quietly turn into
          // sequential reading. The rowset is looked at only on success, as a failed query leaves
          // it null.
          EXPECT_EQ(rowset->sequentialRead, 0);
        }
        close();
      });
}

}  // namespace
}  // namespace vldb::testing
