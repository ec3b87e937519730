// Reading a whole table through the PostgreSQL legacy driver, against libpq
// alone in the same streaming mode. The test cluster's view sales.bench_rows
// gives P2SPG_BENCH_ROWS rows (1,000,000 unless the environment says
// otherwise; ctest reads a small one) of ten columns (four integers, three
// floating values, three short texts):
//   - raw: the same SELECT straight through libpq in single-row mode, on the
//     same socket, every number's text parsed into its type by the plainest
//     parse (std::from_chars), the floor;
//   - driver: end to end through the installed vldb_p2spg.so as a host
//     reads a report: DbExecuteQuery, every field bound, DbReadRecord and
//     DbReadFieldValue of each value into the host's buffer (strings as
//     UTF-16).
// The cluster comes from P2SPG_TEST_CLUSTER, as for the tests. No time is
// asserted.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include <vldb/exports.h>
#include <vldb/records.h>

#include "host_driver.h"
#include "host_logon.h"
#include "platform/platform.h"
#include "test_cluster.h"

namespace {

using vldb::pg::testing::Cluster;

int rowCount() {
  const char* rows = std::getenv("P2SPG_BENCH_ROWS");
  return rows != nullptr && std::atoi(rows) > 0 ? std::atoi(rows) : 1000000;
}

const char* kSelect = "SELECT i0, i1, i2, i3, r0, r1, r2, t0, t1, t2 FROM sales.bench_rows";

// A libpq connection to the cluster as the test role; the view's size set.
PGconn* connect() {
  const Cluster& c = Cluster::get();
  const char* keys[] = {"host", "port", "dbname", "user", "password", "client_encoding", nullptr};
  const char* values[] = {c.socketDir.c_str(), c.port.c_str(),     c.database.c_str(),
                          c.user.c_str(),      c.password.c_str(), "UTF8", nullptr};
  PGconn* connection = PQconnectdbParams(keys, values, 0);
  if (PQstatus(connection) != CONNECTION_OK) return connection;
  const std::string size = "UPDATE sales.bench_size SET n = " + std::to_string(rowCount());
  PQclear(PQexec(connection, size.c_str()));
  return connection;
}

void BM_RawLibpq(benchmark::State& state) {
  PGconn* connection = connect();
  if (PQstatus(connection) != CONNECTION_OK) {
    state.SkipWithError("the cluster does not answer");
    PQfinish(connection);
    return;
  }
  std::int64_t rows = 0;
  for (auto _ : state) {
    PQsendQueryParams(connection, kSelect, 0, nullptr, nullptr, nullptr, nullptr, 0);
    PQsetSingleRowMode(connection);
    std::int64_t sum = 0;
    while (PGresult* result = PQgetResult(connection)) {
      if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
        for (int c = 0; c < 4; ++c) {
          const char* text = PQgetvalue(result, 0, c);
          std::int64_t value = 0;
          std::from_chars(text, text + PQgetlength(result, 0, c), value);
          sum += value;
        }
        for (int c = 4; c < 7; ++c) {
          const char* text = PQgetvalue(result, 0, c);
          double value = 0;
          std::from_chars(text, text + PQgetlength(result, 0, c), value);
          sum += static_cast<std::int64_t>(value);
        }
        for (int c = 7; c < 10; ++c) {
          sum += PQgetlength(result, 0, c);
          benchmark::DoNotOptimize(PQgetvalue(result, 0, c));
        }
        ++rows;
      }
      PQclear(result);
    }
    benchmark::DoNotOptimize(sum);
  }
  PQfinish(connection);
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_RawLibpq)->Unit(benchmark::kMillisecond);

// A connection to the test cluster as the test role; null when the logon fails.
vldb::ServerHandle* logOn(vldb::bench::HostDriver& driver) {
  const Cluster& c = Cluster::get();
  vldb::sqlite::testing::HostLogon logon;
  // The socket the raw reading uses, so both pay the same transport.
  c.addLogon(logon, c.socketDir + ":" + c.port);
  return driver.logOn(logon);
}

void BM_Driver(benchmark::State& state) {
  PQfinish(connect());  // the view's size
  static vldb::bench::HostDriver driver(P2SPG_DRIVER);
  static vldb::ServerHandle* server = driver.ok() ? logOn(driver) : nullptr;
  if (server == nullptr) {
    state.SkipWithError("the driver cannot be loaded or cannot log on");
    return;
  }
  const vldb::bench::ReportReader reader(driver);
  vldb::bench::TenColumnReport report(u"sales.bench_rows");
  std::int64_t rows = 0;
  for (auto _ : state) {
    const std::int64_t read = reader.readReport(server, report);
    if (read < 0) {
      state.SkipWithError("the query failed");
      break;
    }
    rows += read;
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_Driver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
