// The cost of a table list of the SQLite legacy driver through the driver's
// exports, against reading sqlite_schema straight. The installed
// vldb_p2ssqlite.so is loaded as a host loads it and DbFetchTableList lists a
// generated database of many tables; beside it the same names, types and
// statements are read from sqlite_schema with SQLite alone. Both are
// measured on a connection already open ("warm": what a host's second list
// costs) and with the logon or the open in each iteration ("cold": what the
// host tool's `tables` costs, SQLite's reading of its schema included).
// The legacy calls the driver makes for one list, made on p2ssqlite.so
// directly, show the legacy library's share of the driver's list.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <olddb/olddb.h>
#include <vldb/exports.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bad_database_files.h"
#include "host_driver.h"
#include "platform/platform.h"

namespace {

// A database of `tables` tables, made once per size.
const std::string& databaseOf(int tables) {
  static std::map<int, std::string> made;
  auto it = made.find(tables);
  if (it == made.end()) {
    std::string path = std::string(P2SSQLITE_BENCH_DIR) + "/sqlite_tables_" +
                       std::to_string(tables) + ".db";
    vldb::sqlite::testing::makeDatabaseOfTables(path, tables);
    it = made.emplace(tables, path).first;
  }
  return it->second;
}

// The driver, loaded and initialised once for the whole run.
class Driver : public vldb::bench::HostDriver {
 public:
  Driver() : HostDriver(P2SSQLITE_DRIVER) {}

  // One whole list, given back; the number of tables listed.
  uint32_t list(vldb::ServerHandle* server, uint32_t capacity) {
    TableListOptions options{};
    options.size = sizeof options;
    options.capacity = capacity;
    TableInfo** list = nullptr;
    uint32_t count = 0;
    ErrorInfo* error = nullptr;
    if (get<DbFetchTableListProc>("DbFetchTableList")(server, &options, 0, 0, &list, &count,
                                                      &error) != 0) {
      return 0;
    }
    get<DbFreeTableListProc>("DbFreeTableList")(&count, list);
    return count;
  }
};

Driver& driver() {
  static Driver* d = new Driver;
  return *d;
}

void reportPerTable(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What SQLite's own listing reads: every name, type and statement.
std::size_t readSchema(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, type, sql FROM sqlite_schema", -1, &stmt, nullptr);
  std::size_t rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 2));
    ++rows;
  }
  sqlite3_finalize(stmt);
  return rows;
}

void BM_StraightReadWarm(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  sqlite3* db = nullptr;
  sqlite3_open_v2(databaseOf(tables).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    if (readSchema(db) != static_cast<std::size_t>(tables)) state.SkipWithError("short read");
  }
  sqlite3_close(db);
  reportPerTable(state);
}

void BM_DriverListWarm(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  if (!driver().ok()) return state.SkipWithError("the driver did not load");
  vldb::ServerHandle* server = driver().logOn(databaseOf(tables));
  if (server == nullptr) return state.SkipWithError("the logon failed");
  for (auto _ : state) {
    if (driver().list(server, tables) != static_cast<uint32_t>(tables)) {
      state.SkipWithError("short list");
    }
  }
  driver().logOff(server);
  reportPerTable(state);
}

void BM_StraightReadCold(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  const std::string& path = databaseOf(tables);
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (readSchema(db) != static_cast<std::size_t>(tables)) state.SkipWithError("short read");
    sqlite3_close(db);
  }
  reportPerTable(state);
}

void BM_DriverListCold(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  if (!driver().ok()) return state.SkipWithError("the driver did not load");
  const std::string& path = databaseOf(tables);
  for (auto _ : state) {
    vldb::ServerHandle* server = driver().logOn(path);
    if (server == nullptr) return state.SkipWithError("the logon failed");
    if (driver().list(server, tables) != static_cast<uint32_t>(tables)) {
      state.SkipWithError("short list");
    }
    driver().logOff(server);
  }
  reportPerTable(state);
}

template <OLD_DB::EntryPointIndex I>
typename OLD_DB::EntryPoint<I>::Proc legacy(vldb::platform::ModuleHandle module) {
  return reinterpret_cast<typename OLD_DB::EntryPoint<I>::Proc>(
      vldb::platform::findSymbol(module, OLD_DB::EntryPoint<I>::name));
}

// The legacy calls of one list: the names with descriptions, the table
// information of each, the list given back.
void BM_LegacyCallsWarm(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  vldb::platform::ModuleHandle module = vldb::platform::loadLibrary(P2SSQLITE_LIBRARY);
  if (module == nullptr) return state.SkipWithError("the legacy library did not load");
  char16_t text[OLD_DB::errorTextLength] = {};
  legacy<OLD_DB::SQLInitPhysicalDatabaseIndex>(module)(text);
  legacy<OLD_DB::SetPLangCodeIndex>(module)("en-US");
  PreQELogonInfo logon{};
  std::snprintf(logon.serverName, sizeof logon.serverName, "%s", databaseOf(tables).c_str());
  OLD_DB::ConnectionHandle connection = 0;
  char password[512] = "";
  if (legacy<OLD_DB::SQLLogOnSQLServerVer16Index>(module)(
          &logon, &connection, password, 0, text) != 0) {
    return state.SkipWithError("the logon failed");
  }
  auto list = legacy<OLD_DB::SQLFetchTableNameListWithDescriptionsIndex>(module);
  auto info = legacy<OLD_DB::SQLGetTableInfoIndex>(module);
  auto freeInfo = legacy<OLD_DB::SQLFreeTableInfoIndex>(module);
  auto freeList = legacy<OLD_DB::SQLFreeTableNameListWithDescriptionsIndex>(module);
  std::vector<char*> names(tables), descriptions(tables);
  std::vector<int16_t> types(tables);
  PreQETableListOptions options{};
  for (auto _ : state) {
    int32_t count = 0;
    list(connection, &logon, names.data(), descriptions.data(), types.data(), tables, &count,
         &options, text);
    if (count != tables) state.SkipWithError("short list");
    for (int32_t i = 0; i < count; ++i) {
      PreQETableInfo* record = nullptr;
      int32_t value = 4;
      info(connection, names[i], 0, 0, &value, &record, text);
      freeInfo(&record, text);
    }
    freeList(names.data(), descriptions.data(), count, text);
  }
  legacy<OLD_DB::SQLLogOffSQLServerIndex>(module)(connection, text);
  vldb::platform::freeLibrary(module);
  reportPerTable(state);
}

// Sizes: 1,000 and 5,000 tables; the cost per table stays flat when the
// list grows linearly.
BENCHMARK(BM_StraightReadWarm)->ArgName("tables")->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverListWarm)->ArgName("tables")->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacyCallsWarm)->ArgName("tables")->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StraightReadCold)->ArgName("tables")->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverListCold)->ArgName("tables")->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
