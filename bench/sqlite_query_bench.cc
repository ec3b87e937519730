// Reading a whole table through the SQLite legacy driver, against SQLite
// alone. A generated table of P2SSQLITE_BENCH_ROWS rows (1,000,000 unless
// the environment says otherwise; ctest runs a small one) and ten columns
// (four integers, three reals, three short texts) is read:
//   - raw: the same SELECT with sqlite3_step and a column read of every
//     value, the floor;
//   - legacy: p2ssqlite.so's entry points as the driver calls them (build
//     and execute, then the recurring reader per record), each value
//     written into the record buffer in the legacy layout;
//   - driver: end to end through the installed vldb_p2ssqlite.so as a host
//     reads a report: DbExecuteQuery, every field bound, DbReadRecord and
//     DbReadFieldValue of each value into the host's buffer (strings as
//     UTF-16).
// The table is described once before the measured runs, as a host does
// before it queries. The time to the first record is measured the same two
// ways (SQLite preparing and stepping once; the driver executing the report
// and reading one record). No time is asserted.

#include <benchmark/benchmark.h>
#include <olddb/olddb.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vldb/exports.h>
#include <vldb/records.h>

#include "bad_database_files.h"
#include "legacy_library.h"
#include "host_driver.h"
#include "platform/platform.h"

namespace {

int rowCount() {
  const char* rows = std::getenv("P2SSQLITE_BENCH_ROWS");
  return rows != nullptr && std::atoi(rows) > 0 ? std::atoi(rows) : 1000000;
}

const char* kColumns = "i0, i1, i2, i3, r0, r1, r2, t0, t1, t2";

const std::string& database() {
  static const std::string path = [] {
    std::string file = std::string(P2SSQLITE_BENCH_DIR) + "/sqlite_query_" +
                       std::to_string(rowCount()) + ".db";
    if (FILE* existing = std::fopen(file.c_str(), "rb")) {
      std::fclose(existing);
      return file;
    }
    vldb::sqlite::testing::makeDatabase(
        file,
        "CREATE TABLE t(i0 INTEGER, i1 INTEGER, i2 INTEGER, i3 INTEGER, r0 REAL, r1 REAL, "
        "r2 REAL, t0 VARCHAR(20), t1 VARCHAR(20), t2 VARCHAR(20));"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(rowCount()) +
            ") INSERT INTO t SELECT i, i * 3, i % 1000, -i, i * 0.5, i / 7.0, i * 1.25, "
            "'name ' || i, 'city ' || (i % 97), printf('%08d', i) FROM n;");
    return file;
  }();
  return path;
}

void BM_RawSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const std::string sql = std::string("SELECT ") + kColumns + " FROM t";
  std::int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    std::int64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < 4; ++c) sum += sqlite3_column_int64(stmt, c);
      for (int c = 4; c < 7; ++c) sum += static_cast<std::int64_t>(sqlite3_column_double(stmt, c));
      for (int c = 7; c < 10; ++c) {
        sum += sqlite3_column_bytes(stmt, c);
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
      }
      ++rows;
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_RawSqlite)->Unit(benchmark::kMillisecond);

void BM_LegacyInterface(benchmark::State& state) {
  // p2ssqlite.so bound by name, as the driver binds it.
  const vldb::legacy_driver::testing::Library& legacy = vldb::legacy_driver::testing::lib();
  char16_t error[OLD_DB::errorTextLength] = {};
  if (!legacy.loaded() || CALL(SQLInitPhysicalDatabase)(error) != 0) {
    state.SkipWithError("p2ssqlite.so cannot be loaded");
    return;
  }
  CALL(SetPLangCode)("en");
  PreQELogonInfo logon{};
  std::snprintf(logon.serverName, sizeof logon.serverName, "%s", database().c_str());
  OLD_DB::ConnectionHandle connection = 0;
  if (CALL(SQLLogOnSQLServerVer16)(&logon, &connection, nullptr, 0, error) != 0) {
    state.SkipWithError("no logon");
    return;
  }
  OLD_DB::DataFileHandle file = 0;
  char buffer[256] = {};
  char* bufferPointer = buffer;
  int32_t value = 0;
  CALL(SQLOpenDataFileIfRecognizedVer19)(connection, &logon, "t", 1, &bufferPointer, &value, &file, error);
  PreQEDataFileInfo* info = nullptr;
  CALL(SQLFetchDataFileInfo)(file, 1, &info, error);  // describes the table once
  char* name = info->name;
  char alias[] = "T";
  info->name = alias;
  uint16_t length = 0;
  for (int j = 0; j < info->fieldCount; ++j) {
    PreQEFieldInfo& f = info->fields[j];
    f.selected = 1;
    f.recordOffset = length;
    length += (f.size != 0 ? f.size : f.alternateSize) + (f.fieldType == 11 ? 1 : 0);
  }
  info->recordLength = length;
  std::vector<uint8_t> record(length);
  std::vector<int16_t> states(info->fieldCount);
  std::int64_t rows = 0;
  PreQEReadInfo readInfo{};
  readInfo.size = 28;
  // Bound once, as the driver binds them.
  auto build = CALL(SQLBuildAndExecSQLQueryVer70Ex);
  auto readNext = CALL(SQLReadNextRecurringRecord20);
  auto endReading = CALL(SQLTermDataFileForReading);
  for (auto _ : state) {
    PreQECommandText command{};
    if (build(connection, &logon, &file, &info, nullptr, nullptr, 0,
                                             nullptr, 1, nullptr, 0, nullptr, 0, 1, 0, nullptr,
                                             &command, 0, nullptr, 0, nullptr, nullptr, 0,
                                             &readInfo, error) != 0) {
      state.SkipWithError("the query failed");
      break;
    }
    int16_t found = 1;
    while (true) {
      std::memset(states.data(), 0, states.size() * 2);
      if (readNext(connection, file, record.data(), states.data(), nullptr,
                                             nullptr, &found, &value, nullptr, 0, &readInfo,
                                             error) != 0 ||
          found == 0) {
        break;
      }
      benchmark::DoNotOptimize(record.data());
      ++rows;
    }
    endReading(file, error);
  }
  state.SetItemsProcessed(rows);
  info->name = name;
  CALL(SQLFreeDataFileInfo)(&info, error);
  CALL(SQLCloseDataFile)(connection, &file, error);
  CALL(SQLLogOffSQLServer)(connection, error);
}
BENCHMARK(BM_LegacyInterface)->Unit(benchmark::kMillisecond);

// The driver logged on to the benchmark's database, with the table described
// once (a first report), as a host has it before the reports it times.
struct DriverRun {
  DriverRun() : driver(P2SSQLITE_DRIVER), reader(driver) {
    server = driver.ok() ? driver.logOn(database()) : nullptr;
    if (server == nullptr) return;
    vldb::RowsetHandle* rowset = reader.executeReport(server, report);
    if (rowset != nullptr) reader.closeRowset(rowset, 0);
  }

  vldb::bench::HostDriver driver;
  vldb::bench::ReportReader reader;
  vldb::ServerHandle* server = nullptr;
  vldb::bench::TenColumnReport report{u"main.t"};
};

DriverRun* driverRun(benchmark::State& state) {
  static DriverRun run;
  if (run.server == nullptr) {
    state.SkipWithError("the driver cannot be loaded or cannot log on");
    return nullptr;
  }
  return &run;
}

void BM_Driver(benchmark::State& state) {
  DriverRun* run = driverRun(state);
  if (run == nullptr) return;
  std::int64_t rows = 0;
  for (auto _ : state) {
    const std::int64_t read = run->reader.readReport(run->server, run->report);
    if (read < 0) {
      state.SkipWithError("the query failed");
      break;
    }
    rows += read;
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_Driver)->Unit(benchmark::kMillisecond);

// The time to a report's first record: SQLite preparing the SELECT and
// stepping to its first row, against the driver executing the report (files
// opened, fields matched, the query built and run) and reading its first
// record, on a connection that has described the table before.
void BM_RawSqliteFirstRow(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const std::string sql = std::string("SELECT ") + kColumns + " FROM t";
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    benchmark::DoNotOptimize(sqlite3_step(stmt));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_RawSqliteFirstRow)->Unit(benchmark::kMicrosecond);

void BM_DriverFirstRow(benchmark::State& state) {
  DriverRun* run = driverRun(state);
  if (run == nullptr) return;
  for (auto _ : state) {
    vldb::RowsetHandle* rowset = run->reader.executeReport(run->server, run->report);
    if (rowset == nullptr) {
      state.SkipWithError("the query failed");
      break;
    }
    ErrorInfo* error = nullptr;
    benchmark::DoNotOptimize(run->reader.readRecord(rowset, 0, 0, nullptr, &error));
    run->reader.closeRowset(rowset, 0);
  }
}
BENCHMARK(BM_DriverFirstRow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
