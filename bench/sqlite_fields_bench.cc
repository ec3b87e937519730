// The cost of a table's fields through the driver over the SQLite legacy
// driver, against what SQLite alone takes for the same work. The installed
// vldb_p2ssqlite.so is loaded as a host loads it; DbFetchTableFields
// describes a generated table of 8 columns (integers, numbers, strings,
// dates, date-times, currencies, booleans, memos), which settles each
// field's type from the stored values. Beside it:
//   - PlainScan: every column of every row read straight with SQLite,
//     each value through its storage class (the floor for a scan that looks
//     at every stored value);
//   - PragmaTableInfo: SQLite's own description of the columns, declared
//     types only (the floor for describing a table already scanned);
//   - FieldsFirstTime: the logon, the table's information and its fields
//     on a new connection, which scans the table;
//   - FieldsAgain: the fields once more on a connection that has described
//     the table: what a host pays when it opens the table for a query.
// Sizes: 10,000 rows (what ctest runs) and 1,000,000 rows (by hand, with
// --benchmark_filter=/1000000).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <vldb/exports.h>

#include <cstdio>
#include <map>
#include <string>

#include "host_driver.h"

namespace {

constexpr int kColumns = 8;

// A database of one table of `rows` rows, made once per size.
const std::string& databaseOf(int rows) {
  static std::map<int, std::string> made;
  auto it = made.find(rows);
  if (it != made.end()) return it->second;
  std::string path =
      std::string(P2SSQLITE_BENCH_DIR) + "/sqlite_fields_" + std::to_string(rows) + ".db";
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const std::string sql =
      "CREATE TABLE t(id INTEGER PRIMARY KEY, amount REAL, name VARCHAR(30), born DATE,"
      " seen DATETIME, price MONEY, active BOOLEAN, notes TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) +
      ") INSERT INTO t SELECT i, i * 0.37, 'name ' || i, date('2000-01-01', '+' || (i % 9000) || "
      "' days'), datetime('2020-01-01 08:00:00', '+' || i || ' minutes'), (i % 10000) / 100.0,"
      " i % 2, 'a longer note about row ' || i || ' that a memo holds' FROM n;";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return made.emplace(rows, path).first->second;
}

// The driver, loaded and initialised once for the whole run.
class Driver : public vldb::bench::HostDriver {
 public:
  Driver() : HostDriver(P2SSQLITE_DRIVER) {}

  TableInfo* table(vldb::ServerHandle* server) {
    TableInfo* info = nullptr;
    ErrorInfo* error = nullptr;
    get<DbFetchTableInfoProc>("DbFetchTableInfo")(server, u"t", &info, &error);
    return info;
  }
  void freeTable(TableInfo* info) { get<DbFreeTableInfoProc>("DbFreeTableInfo")(info); }

  // The table's fields, given back; how many there were.
  uint32_t fields(vldb::ServerHandle* server, TableInfo* table) {
    uint32_t count = 0;
    FieldInfo** fields = nullptr;
    ErrorInfo* error = nullptr;
    if (get<DbFetchTableFieldsProc>("DbFetchTableFields")(server, table, 0, nullptr, nullptr,
                                                          &count, &fields, &error) != 0) {
      return 0;
    }
    get<DbFreeFieldListProc>("DbFreeFieldList")(count, fields);
    return count;
  }
};

Driver& driver() {
  static Driver* d = new Driver;
  return *d;
}

void reportRows(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlainScan(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  sqlite3* db = nullptr;
  sqlite3_open_v2(databaseOf(rows).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &stmt, nullptr);
    int read = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < kColumns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER:
            benchmark::DoNotOptimize(sqlite3_column_int64(stmt, c));
            break;
          case SQLITE_FLOAT:
            benchmark::DoNotOptimize(sqlite3_column_double(stmt, c));
            break;
          case SQLITE_TEXT:
          case SQLITE_BLOB:
            benchmark::DoNotOptimize(sqlite3_column_blob(stmt, c));
            benchmark::DoNotOptimize(sqlite3_column_bytes(stmt, c));
            break;
          default:
            break;
        }
      }
      ++read;
    }
    sqlite3_finalize(stmt);
    if (read != rows) state.SkipWithError("short scan");
  }
  sqlite3_close(db);
  reportRows(state);
}

void BM_PragmaTableInfo(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(databaseOf(static_cast<int>(state.range(0))).c_str(), &db,
                  SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info('t')", -1, &stmt, nullptr);
    int columns = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
      ++columns;
    }
    sqlite3_finalize(stmt);
    if (columns != kColumns) state.SkipWithError("short description");
  }
  sqlite3_close(db);
}

void BM_FieldsFirstTime(benchmark::State& state) {
  if (!driver().ok()) return state.SkipWithError("the driver did not load");
  const std::string& path = databaseOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    vldb::ServerHandle* server = driver().logOn(path);
    if (server == nullptr) return state.SkipWithError("the logon failed");
    TableInfo* table = driver().table(server);
    if (driver().fields(server, table) != kColumns) state.SkipWithError("short field list");
    driver().freeTable(table);
    driver().logOff(server);
  }
  reportRows(state);
}

void BM_FieldsAgain(benchmark::State& state) {
  if (!driver().ok()) return state.SkipWithError("the driver did not load");
  vldb::ServerHandle* server = driver().logOn(databaseOf(static_cast<int>(state.range(0))));
  if (server == nullptr) return state.SkipWithError("the logon failed");
  TableInfo* table = driver().table(server);
  driver().fields(server, table);
  for (auto _ : state) {
    if (driver().fields(server, table) != kColumns) state.SkipWithError("short field list");
  }
  driver().freeTable(table);
  driver().logOff(server);
}

BENCHMARK(BM_PlainScan)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldsFirstTime)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PragmaTableInfo)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldsAgain)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
