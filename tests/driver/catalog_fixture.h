// A driver over the scripted library with a server handle, and host tables seen as plain values, for the table-list and
// table-information tests.

#ifndef VLDB_TESTS_CATALOG_FIXTURE_H_
#define VLDB_TESTS_CATALOG_FIXTURE_H_

#include <ostream>
#include <string>
#include <vector>

#include "driver/allocation_sweep.h"
#include "driver/driver_fixture.h"
#include "driver/server_handle.h"
#include "driver/standard_allocations.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb::testing {

inline std::string text(const char16_t* wide) {
  return wide ? utf8FromWide(wideView(wide)) : "(null)";
}

// What a host TableInfo says, comparable as a whole.
struct TableView {
  std::string tableName;
  std::string qualifiedName;
  std::string description;
  std::vector<std::string> qualifiers;
  std::int32_t tableType;
  int legacyTypeZero;
  int linkable;

  bool operator==(const TableView& o) const {
    return tableName == o.tableName && qualifiedName == o.qualifiedName &&
           description == o.description && qualifiers == o.qualifiers &&
           tableType == o.tableType && legacyTypeZero == o.legacyTypeZero &&
           linkable == o.linkable;
  }
  friend void PrintTo(const TableView& v, std::ostream* os) {
    *os << "{" << v.tableName << ", " << v.qualifiedName << ", " << v.description << ", [";
    for (const auto& q : v.qualifiers) *os << q << ";";
    *os << "], type " << v.tableType << ", zero " << v.legacyTypeZero << ", linkable "
        << v.linkable << "}";
  }
};

inline TableView viewOf(const TableInfo& table) {
  TableView view{text(table.tableName), text(table.qualifiedName), text(table.description),
                 {}, table.tableType, table.legacyTypeZero, table.linkable};
  for (std::uint32_t i = 0; i < table.nQualifiers; ++i)
    view.qualifiers.push_back(text(table.qualifiers[i]));
  return view;
}

// A table as the host passes it in, its texts the test's own (never freed).
inline TableInfo hostTable(const char16_t* tableName, const char16_t* qualifiedName,
                           const char16_t* alias = nullptr) {
  TableInfo table{};
  table.size = sizeof table;
  table.tableName = const_cast<char16_t*>(tableName);
  table.qualifiedName = const_cast<char16_t*>(qualifiedName);
  table.alias = const_cast<char16_t*>(alias);
  return table;
}

class CatalogTest : public DriverTest {
 protected:
  CatalogTest() { legacy.joinOptions = {3}; }  // 3 sets a bit of info type 17
  ~CatalogTest() override {
    ServerHandle::destroy(server_);
    EXPECT_EQ(legacy.outstanding, 0) << "legacy allocations not given back";
    EXPECT_TRUE(legacy.openFiles.empty()) << "data files left open";
  }

  // Binds the library on first use, so a test first says which entry
  // points the library has.
  ServerHandle* server() {
    if (server_ == nullptr) {
      EXPECT_EQ(initialize(), 0);
      server_ = ServerHandle::create(*driver);
    }
    return server_;
  }

  // A model table the scripted library opens, with the name its data-file
  // information reports.
  void addTable(const std::string& name, std::int32_t kind,
                std::optional<std::string> ownName, std::int16_t legacyType = 1) {
    legacy.tables.push_back({name, kind, {}, std::move(ownName), legacyType});
  }

  // The allocation-failure sweep (driver/allocation_sweep.h) of `call` on
  // this fixture's connection.
  template <class Call, class Check>
  void everyAllocationFailing(Call call, Check check) {
    server();
    testing::everyAllocationFailing(legacy, error, call, check);
  }
  // The legacy-call sweep of `call` on this fixture's connection, with each
  // failure code the driver tells apart from "not supported".
  template <class Call, class Check>
  void everyLegacyCallFailing(Call call, Check check) {
    server();
    testing::everyLegacyCallFailing(legacy, error, call, check,
                                    {OLD_DB::physDbFailed, OLD_DB::physDbOutOfMemory,
                                     OLD_DB::physDbNotLoaded, OLD_DB::physDbInvalidRequest});
  }

  // Makes `call` (answering its result) on a connection of a driver of its
  // own, over a library that lacks `absent`; the connection's language code
  // is "de-DE". Answers the result, having checked that the library was not
  // called at all, not even for the language step.
  template <class Call>
  DbError onALibraryLacking(OLD_DB::EntryPointIndex absent, Call call) {
    SCOPED_TRACE(OLD_DB::entryPointNames[absent]);
    ScriptedLegacy library;
    library.removeEntryPoint(absent);
    Driver bare(nullptr, library);
    DbInitInfo init{0, 0, 0};
    EXPECT_EQ(bare.initialize(&init, nullptr, &error), 0);
    ServerHandle* handle = ServerHandle::create(bare);
    handle->setLanguageCode(u"de-DE");
    const std::size_t calls = library.calls.size();
    const DbError answer = call(bare, handle);
    EXPECT_EQ(library.calls.size(), calls) << "the library was called";
    ServerHandle::destroy(handle);
    bare.terminate(nullptr, &error);
    return answer;
  }

 private:
  ServerHandle* server_ = nullptr;
};

}  // namespace vldb::testing

#endif  // VLDB_TESTS_CATALOG_FIXTURE_H_
