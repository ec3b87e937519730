// DbGetForeignKeyInfo and DbFreeForeignKeyInfoList over the scripted legacy
// library: every link with its field pairs, the names the legacy driver
// receives, no links, failures of each legacy call and running out of memory
// at every allocation, with everything given back.

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/catalog_fixture.h"
#include "driver/foreign_keys.h"
#include "model/host_records.h"

namespace vldb::testing {
namespace {

using ::testing::ElementsAre;

// What one host ForeignKeyInfo says, comparable as a whole.
struct KeyView {
  // Copies of the texts, so a view stays valid after the list it came from is freed.
  std::string firstTable;
  std::string secondTable;
  // Entry i here pairs with entry i of secondFields.
  std::vector<std::string> firstFields;
  std::vector<std::string> secondFields;

  // ElementsAre compares through this; a member added to the struct but not here would differ
  // unnoticed.
  bool operator==(const KeyView& o) const {
    return firstTable == o.firstTable && secondTable == o.secondTable &&
           firstFields == o.firstFields && secondFields == o.secondFields;
  }
  // GoogleTest finds this by argument-dependent lookup and prints views with it when a match
  // fails.
  friend void PrintTo(const KeyView& v, std::ostream* os) {
    *os << "{" << v.firstTable << " -> " << v.secondTable << ":";
    // Uneven lists print a question mark for the missing partner instead of reading past the end
    // of secondFields.
    for (std::size_t i = 0; i < v.firstFields.size(); ++i)
      *os << " " << v.firstFields[i] << "=" << (i < v.secondFields.size() ? v.secondFields[i] : "?");
    *os << "}";
  }
};

// Also checks the members that are the same in every key, so each test that compares views()
// covers them as well.
KeyView viewOf(const ForeignKeyInfo& key) {
  EXPECT_EQ(key.size, sizeof(ForeignKeyInfo));  // 24 in the 32-bit build
  EXPECT_EQ(key.hostText1, nullptr);
  EXPECT_EQ(key.hostText2, nullptr);
  EXPECT_EQ(key.hostValue1, 1);
  EXPECT_EQ(key.hostValue2, 4);
  // A marker no expected view contains, so a key without fields fails the comparison readably
  // instead of crashing the test.
  if (key.fields == nullptr) return {"(no fields)", "", {}, {}};
  const ForeignKeyFields& fields = *key.fields;
  EXPECT_EQ(fields.size, sizeof(ForeignKeyFields));
  KeyView view{text(fields.firstTable), text(fields.secondTable), {}, {}};
  for (std::uint32_t i = 0; i < fields.nFields; ++i) {
    view.firstFields.push_back(text(fields.firstFields[i]));
    view.secondFields.push_back(text(fields.secondFields[i]));
  }
  return view;
}

// Holds the last list handed out together with its count. Both must describe the same list at all
// times, because get() and the destructor pass them to the free call as a pair.
class ForeignKeysTest : public CatalogTest {
 protected:
  ForeignKeysTest() {
    legacy.links = {
        {"orders", "customers", {"customer_id"}, {"id"}},
        {"orders", "items", {"a", "b", "c"}, {"x", "y", "z"}},
        {"items", "stock", {"sku"}, {"sku"}},
    };
  }
  ~ForeignKeysTest() override { freeForeignKeyInfoList(count, list); }

  // Frees what the last call handed out first.
  DbError get(const TableInfo* first, const TableInfo* second) {
    // Has to run before the two resets, while count still belongs to list. Without the resets a
    // failing call would leave a freed pointer behind for the destructor to free again.
    freeForeignKeyInfoList(count, list);
    list = nullptr;
    count = 0;
    return getForeignKeyInfo(*driver, server(), first, second, &count, &list, &error);
  }
  std::vector<KeyView> views() const {
    std::vector<KeyView> result;
    for (std::uint32_t i = 0; i < count; ++i)
      result.push_back(list[i] ? viewOf(*list[i]) : KeyView{"(no entry)", "", {}, {}});
    return result;
  }
  // The two names SQLGetTableLinkPathInfo received, in its order.
  std::vector<std::string> namesPassed() const {
    // The names are arguments 1 and 2. If the call was never made the result is empty, so a
    // comparison fails without a null being read.
    const auto* call = legacy.last("SQLGetTableLinkPathInfo");
    if (call == nullptr) return {};
    return {call->arguments[1], call->arguments[2]};
  }

  // The own name and the qualified name differ on purpose, so a test can tell which of them
  // reaches the legacy driver: it is orders, not dbo.orders.
  TableInfo orders = hostTable(u"orders", u"dbo.orders");
  TableInfo items = hostTable(u"items", u"dbo.items");
  std::uint32_t count = 0;
  ForeignKeyInfo** list = nullptr;
};

TEST_F(ForeignKeysTest, EveryLinkWithItsFieldPairsInTheLegacyOrder) {
  ASSERT_EQ(get(&orders, nullptr), 0);
  EXPECT_THAT(views(), ElementsAre(KeyView{"orders", "customers", {"customer_id"}, {"id"}},
                                   KeyView{"orders", "items", {"a", "b", "c"}, {"x", "y", "z"}}));
  // The first table alone: the legacy driver receives null as its first
  // name (the second table's) and the first table's own name as its second;
  // then the two zeros and a null record pointer.
  const auto* call = legacy.last("SQLGetTableLinkPathInfo");
  ASSERT_NE(call, nullptr);
  EXPECT_THAT(call->arguments, ElementsAre("0", "(null)", "orders", "0", "0", "null"));
  // The legacy record goes back once, whatever the number of links read from it.
  EXPECT_EQ(legacy.count("SQLFreeTableLinkPathInfo"), 1);
}

TEST_F(ForeignKeysTest, TheSecondTablesOwnNameGoesFirst) {
  struct Case {
    bool first, second;
    std::vector<std::string> passed;
    std::size_t links;
  };
  // The scripted library matches a table at either end of a link. items alone finds orders to
  // items and items to stock, which makes 2; both names together leave just orders to items.
  const Case cases[] = {
      {true, true, {"items", "orders"}, 1},
      {true, false, {"(null)", "orders"}, 2},
      {false, true, {"items", "(null)"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passed[0] + "," + c.passed[1]);
    ASSERT_EQ(get(c.first ? &orders : nullptr, c.second ? &items : nullptr), 0);
    EXPECT_EQ(namesPassed(), c.passed);
    EXPECT_EQ(count, c.links);
  }
}

TEST_F(ForeignKeysTest, NoLinksGiveACountOf0AndNoListAndTheFreeCallsResult) {
  TableInfo lonely = hostTable(u"lonely", u"dbo.lonely");
  list = reinterpret_cast<ForeignKeyInfo**>(&lonely);  // set to null by the export
  count = 9;
  // Called directly because get() would first try to free the made-up list pointer and would reset
  // the count of 9 that has to be overwritten.
  ASSERT_EQ(getForeignKeyInfo(*driver, server(), &lonely, nullptr, &count, &list, &error), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(legacy.count("SQLFreeTableLinkPathInfo"), 1);

  legacy.fail(OLD_DB::SQLFreeTableLinkPathInfoIndex, OLD_DB::physDbFailed, u"cannot free");
  // With nothing to list, the result of giving the record back is still the answer of the whole
  // call.
  EXPECT_EQ(get(&lonely, nullptr), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"cannot free");
  legacy.outstanding = 0;  // the record the scripted free refused
}

TEST_F(ForeignKeysTest, NullServerOrNoTableIsInvalidWithoutALegacyCall) {
  server();
  EXPECT_EQ(getForeignKeyInfo(*driver, nullptr, &orders, &items, &count, &list, &error), 12);
  // The server is valid this time; what is refused is leaving out both tables.
  EXPECT_EQ(get(nullptr, nullptr), 12);
  EXPECT_EQ(legacy.count("SQLGetTableLinkPathInfo"), 0);
}

TEST_F(ForeignKeysTest, WithoutEitherEntryPointNothingIsAskedNotEvenTheLanguage) {
  // The two calls are a pair: a library that could hand out the record but not take it back is
  // refused before anything is asked of it.
  for (OLD_DB::EntryPointIndex absent :
       {OLD_DB::SQLGetTableLinkPathInfoIndex, OLD_DB::SQLFreeTableLinkPathInfoIndex}) {
    EXPECT_EQ(onALibraryLacking(absent,
                                [&](Driver& bare, ServerHandle* handle) {
                                  return getForeignKeyInfo(bare, handle, &orders, nullptr, &count,
                                                           &list, &error);
                                }),
              13);
  }
}

TEST_F(ForeignKeysTest, TheLanguageStepComesWithTheConnectionsCode) {
  server()->setLanguageCode(u"fr-FR");
  ASSERT_EQ(get(&orders, nullptr), 0);
  const std::vector<std::string> names = legacy.names();
  const auto link = std::find(names.begin(), names.end(), "SQLGetTableLinkPathInfo");
  // Guards the step back to link - 1, which would leave the vector if the link call came first.
  ASSERT_NE(link, names.begin());
  EXPECT_EQ(*(link - 1), "SetPLangCode");
  EXPECT_EQ(legacy.last("SetPLangCode")->arguments[0], "fr-FR");
}

TEST_F(ForeignKeysTest, AFailingLinkPathListsNothing) {
  legacy.fail(OLD_DB::SQLGetTableLinkPathInfoIndex, OLD_DB::physDbFailed, u"no path");
  count = 5;
  // Not through get(), which would set the count to 0 and hide that a failing call leaves the
  // host's 5 as it was.
  EXPECT_EQ(getForeignKeyInfo(*driver, server(), &orders, &items, &count, &list, &error),
            mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"no path");
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(list, nullptr);
  // A failed call handed out no record, so there is nothing to give back.
  EXPECT_EQ(legacy.count("SQLFreeTableLinkPathInfo"), 0);
  count = 0;
}

TEST_F(ForeignKeysTest, AFailingGiveBackIsReportedWithTheListMade) {
  legacy.fail(OLD_DB::SQLFreeTableLinkPathInfoIndex, OLD_DB::physDbOutOfMemory, u"stuck");
  // The error comes after the list was built, so the host receives both and has to free the list
  // even though the answer is not 0.
  EXPECT_EQ(get(&orders, &items), mapLegacyResult(OLD_DB::physDbOutOfMemory));
  EXPECT_EQ(takeMessage(), u"stuck");
  EXPECT_THAT(views(), ElementsAre(KeyView{"orders", "items", {"a", "b", "c"}, {"x", "y", "z"}}));
  legacy.outstanding = 0;  // what the scripted free refused goes with the library
}

TEST_F(ForeignKeysTest, ANullRecordIsInvalidWithoutAFreeCall) {
  // The legacy call reports success but hands out no record; that is answered as an error rather
  // than as an empty list.
  legacy.nullLinkPath = true;
  EXPECT_EQ(get(&orders, nullptr), 12);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(legacy.count("SQLFreeTableLinkPathInfo"), 0);
}

TEST_F(ForeignKeysTest, NullNamesStayNullAndANegativeCountListsNothing) {
  legacy.links = {{std::nullopt, "items", {"a", std::nullopt}, {std::nullopt, "y"}},
                  {"orders", std::nullopt, {}, {}}};
  ASSERT_EQ(get(&items, nullptr), 0);
  EXPECT_THAT(views(), ElementsAre(KeyView{"(null)", "items", {"a", "(null)"}, {"(null)", "y"}}));
  ASSERT_EQ(get(&orders, nullptr), 0);
  ASSERT_EQ(count, 1u);
  // A link without pairs still gets its fields record, with a count of 0 and null arrays.
  EXPECT_EQ(list[0]->fields->nFields, 0u);
  EXPECT_EQ(list[0]->fields->firstFields, nullptr);

  // A negative count is taken as none. Carried over into the unsigned host count, -3 would become
  // 4294967293.
  legacy.reportedLinkCount = -3;
  ASSERT_EQ(get(&orders, nullptr), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
}

TEST_F(ForeignKeysTest, OutOfMemoryAtEveryAllocationAnswers10AndLosesNothing) {
  everyAllocationFailing(
      [&] { return getForeignKeyInfo(*driver, server(), &orders, nullptr, &count, &list, &error); },
      [&](DbError answer) {
        // Reached when no allocation failed; the list must then be complete, not cut short.
        if (answer == 0) {
          EXPECT_THAT(views(),
                      ElementsAre(KeyView{"orders", "customers", {"customer_id"}, {"id"}},
                                  KeyView{"orders", "items", {"a", "b", "c"}, {"x", "y", "z"}}));
        }
        // The call above bypasses get(), so each round frees its own list and resets the pair
        // before the next one.
        freeForeignKeyInfoList(count, list);
        list = nullptr;
        count = 0;
      });
}

TEST_F(ForeignKeysTest, FreeingToleratesANullListAndNullEntries) {
  EXPECT_EQ(freeForeignKeyInfoList(3, nullptr), 0);
  ForeignKeyInfo** entries = nullptr;
  ASSERT_EQ(createRecordList<ForeignKeyInfo>(3, &entries), 0);
  // Freed and then set to null, so the list holds three shapes: entry 0 as created, entry 1
  // missing and entry 2 with a fields record that must be freed along with it.
  freeRecord(entries[1]);
  entries[1] = nullptr;
  entries[2]->fields = createRecord<ForeignKeyFields>();
  EXPECT_EQ(freeForeignKeyInfoList(3, entries), 0);
}

}  // namespace
}  // namespace vldb::testing
