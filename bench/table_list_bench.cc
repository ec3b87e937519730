// The cost of DbFetchTableList per listed table, over the scripted legacy
// library, by both ways of completing an entry: through the table
// information, and by opening each table as a data file. Beside each runs
// the same sequence of legacy calls made directly, which is the scripted
// library's own share; the difference is the driver's.

#include <benchmark/benchmark.h>

#include <string>

#include "driver/driver.h"
#include "driver/scripted/scripted_legacy.h"
#include "driver/server_handle.h"
#include "driver/table_list.h"

namespace vldb::testing {
namespace {

// The catalog size, the capacity of the direct calls' arrays and the divisor of the per-table
// figures all come from this one constant, so changing it keeps them in step.
constexpr int kTables = 5000;

std::string tableName(int i) { return "dbo.table" + std::to_string(i); }

// A library listing kTables tables, with or without table information.
struct Catalog {
  // The two entry points are removed before the driver is initialised, so the driver starts on a
  // library that already lacks table information and has to complete its entries through data
  // files.
  explicit Catalog(bool fromTableInfo) : driver(nullptr, legacy) {
    legacy.joinOptions = {3};
    if (!fromTableInfo) {
      legacy.removeEntryPoint(OLD_DB::SQLGetTableInfoIndex);
      legacy.removeEntryPoint(OLD_DB::SQLGetTableInfoFromFullTableNameIndex);
    }
    for (int i = 0; i < kTables; ++i) {
      const std::string name = tableName(i);
      const std::string own = "table" + std::to_string(i);
      // One table is entered in three places under the same full name, so that the listing, the
      // table information and the data file route agree: for i = 7 the name is "dbo.table7" and
      // the table's own name "table7".
      legacy.listedNames.push_back({name, "a description", 1});
      legacy.tableRecords[name] = {own, std::nullopt, name, 100, {"dbo"}};
      legacy.tables.push_back({name, 1, {}, own});
    }
    DbInitInfo info{0, 0, 0};
    driver.initialize(&info, nullptr, nullptr);
    server = ServerHandle::create(driver);
  }
  ~Catalog() {
    // The server was made from the driver, so it goes before the driver is terminated.
    ServerHandle::destroy(server);
    driver.terminate(nullptr, nullptr);
  }

  // The declaration order matters: the driver's constructor takes a reference to the scripted
  // library, which must therefore be constructed before it and destroyed after it.
  ScriptedLegacy legacy;
  Driver driver;
  ServerHandle* server = nullptr;
};

// The index picks both the function and the type it is cast to, so the two cannot disagree at a
// call.
template <OLD_DB::EntryPointIndex I>
typename OLD_DB::EntryPoint<I>::Proc entry() {
  return reinterpret_cast<typename OLD_DB::EntryPoint<I>::Proc>(scriptedEntryPoint(I));
}

void reportPerTable(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kTables);
  // An inverted rate is time divided by the value, here seconds per table: 10 iterations taking
  // 0.2 s in all cover 50,000 tables, which gives 4 microseconds each.
  state.counters["per_table"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kTables),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DriverTableList(benchmark::State& state) {
  Catalog catalog(state.range(0) != 0);
  TableListOptions options{sizeof(TableListOptions), {}, 0, nullptr, nullptr, 0, 0, 0, 0};
  for (auto _ : state) {
    TableInfo** list = nullptr;
    std::uint32_t count = 0;
    DbError result = fetchTableList(catalog.driver, catalog.server, &options, 0, &list, &count,
                                    nullptr);
    if (result != 0 || count != kTables) state.SkipWithError("the list failed");
    // Giving the list back is timed too, as it is in the direct calls, so the two results cover
    // the same work.
    freeTableList(&count, list);
    // The clearing is kept off the clock, as it is upkeep of the scripted library and no part of a
    // list.
    state.PauseTiming();
    catalog.legacy.calls.clear();
    state.ResumeTiming();
  }
  reportPerTable(state);
}

// The legacy calls the driver makes for one list, made directly.
void BM_LegacyCallsAlone(benchmark::State& state) {
  const bool fromTableInfo = state.range(0) != 0;
  // No list is asked of the driver here; the catalog supplies the tables, and its server the logon
  // record that the calls take.
  Catalog catalog(fromTableInfo);
  PreQETableListOptions legacyOptions{};
  std::vector<char*> names(kTables), descriptions(kTables);
  std::vector<std::int16_t> types(kTables);
  for (auto _ : state) {
    char16_t text[511] = {};
    std::int32_t count = 0;
    entry<OLD_DB::SQLFetchTableNameListWithDescriptionsIndex>()(
        0, catalog.server->logonRecord(), names.data(), descriptions.data(), types.data(),
        kTables, &count, &legacyOptions, text);
    // The join options are fetched and freed once per list, so their cost is spread over all the
    // tables.
    std::int16_t* joinOptions[10] = {};
    std::int16_t joinCount = 0;
    entry<OLD_DB::SQLFetchJoinOptionInfoIndex>()(joinOptions, 10, &joinCount, text);
    entry<OLD_DB::SQLFreeJoinOptionInfoIndex>()(joinOptions, joinCount, text);
    for (int i = 0; i < count; ++i) {
      // Each table costs two calls by the first way and four by the second.
      if (fromTableInfo) {
        PreQETableInfo* record = nullptr;
        std::int32_t value = 4;
        entry<OLD_DB::SQLGetTableInfoIndex>()(0, names[i], 0, 0, &value, &record, text);
        entry<OLD_DB::SQLFreeTableInfoIndex>()(&record, text);
      } else {
        char buffer[256] = {};
        char* bufferPointer = buffer;
        std::int32_t zero = 0;
        OLD_DB::DataFileHandle file = 0;
        PreQEDataFileInfo* info = nullptr;
        entry<OLD_DB::SQLOpenDataFileIfRecognizedVer19Index>()(
            0, catalog.server->logonRecord(), names[i], 1, &bufferPointer, &zero, &file, text);
        entry<OLD_DB::SQLFetchDataFileInfoIndex>()(file, 1, &info, text);
        entry<OLD_DB::SQLFreeDataFileInfoIndex>()(&info, text);
        entry<OLD_DB::SQLCloseDataFileIndex>()(0, &file, text);
      }
    }
    // The names are given back only after the loop, which still passes them to the calls for each
    // table.
    entry<OLD_DB::SQLFreeTableNameListWithDescriptionsIndex>()(names.data(), descriptions.data(),
                                                               count, text);
    state.PauseTiming();
    catalog.legacy.calls.clear();
    state.ResumeTiming();
  }
  reportPerTable(state);
}

// Argument 1: through the table information; 0: through data files.
BENCHMARK(BM_DriverTableList)->ArgName("fromTableInfo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// The arguments match those of the driver's benchmark, so each result here can be subtracted from
// the one with the same argument there.
BENCHMARK(BM_LegacyCallsAlone)->ArgName("fromTableInfo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vldb::testing

BENCHMARK_MAIN();
