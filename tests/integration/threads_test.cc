// The driver used from several threads at once, as a host may use it when
// IsThreadSafe answers 1: each worker thread runs whole cycles on a
// connection of its own over the SQLite legacy driver (initialise, log on,
// list, describe, fetch fields, free, log off, terminate) while another
// thread keeps replacing the process language. Every call must answer as it
// does alone; under the tsan preset ThreadSanitizer checks that nothing
// races.
//
// Query and reading are part of the cycle when the driver exports them:
// each described table is queried with its fields and read to the end.

#include <gtest/gtest.h>
#include <vldb/exports.h>
#include <vldb/records.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#define HOST_DRIVER_PATH THREADS_DRIVER
#include "../host_library.h"
#include "host_logon.h"
#include "query_host.h"
#include "platform/platform.h"
#include "support/wide_string.h"

namespace {

using vldb::sqlite::testing::HostLogon;

// The driver installed over the SQLite legacy driver, loaded as a host
// loads it and never unloaded (its legacy library stays loaded with it).
using vldb::testing::driver;
using vldb::testing::utf8;

// What one cycle found wrong, as text for the test's failure message; empty
// when every call answered as expected. Worker threads never touch
// GoogleTest's assertions.
struct CycleLog {
  std::string problems;
  void check(bool ok, const std::string& what) {
    if (!ok && problems.size() < 4000) problems += what + "\n";
  }
  // `error` is read once the call has answered, and given back.
  void answered(DbError result, ErrorInfo*& error, const std::string& call) {
    if (result != 0)
      check(false, call + " answered " + std::to_string(result) + ": " +
                       (error ? utf8(error->message) : std::string("no message")));
    if (error) EXPORT(DbFreeErrorInfo)(error);
    error = nullptr;
  }
};

// The tables every cycle describes and reads (their texts all have a form
// in code page 1252).
struct Described {
  const char16_t* name;
  const char* listedAs;
};
constexpr Described kDescribed[] = {
    {u"products", "main.products"},
    {u"orders", "main.orders"},
    {u"customer_revenue", "main.customer_revenue"},
};

// Runs a query over `table` for its `fields` (as DbFetchTableFields gave
// them), binds each field, reads every record and each value, and gives
// everything back; answers the number of records read.
std::uint32_t queryAndRead(vldb::ServerHandle* server, const TableInfo& table, FieldInfo** fields,
                           std::uint32_t fieldCount, CycleLog& log) {
  // The host's own records of the table and its fields.
  vldb::QueryHost host;
  TableInfo* hostTable = host.table(u"t", table.qualifiedName);
  std::vector<FieldInfo*> required;
  // A field whose name has no form in the connection's code page comes
  // without one, and cannot be asked for.
  for (std::uint32_t f = 0; f < fieldCount; ++f)
    if (fields[f]->fieldName != nullptr)
      required.push_back(host.field(hostTable, fields[f]->fieldName, fields[f]->valueType,
                                    fields[f]->valueSize));
  QueryRequest request{};
  request.size = sizeof request;
  request.nTables = 1;
  request.tables = &hostTable;
  request.nRequiredFields = static_cast<std::uint32_t>(required.size());
  request.requiredFields = required.data();
  QueryOptions options{};
  options.size = sizeof options;
  vldb::RowsetHandle* rowset = nullptr;
  ErrorInfo* error = nullptr;
  log.answered(EXPORT(DbExecuteQuery)(server, 2, &request, &options, 0, 0, &rowset, 0, &error),
               error, "DbExecuteQuery");
  if (rowset == nullptr) return 0;

  std::vector<vldb::FieldBinding*> bindings;
  for (std::uint32_t f = 0; f < required.size(); ++f) {
    FieldBindRequest bind{};
    bind.size = sizeof bind;
    bind.kind = FieldBind_ByPosition;
    bind.position = f + 1;
    vldb::FieldBinding* binding = nullptr;
    error = nullptr;
    log.answered(EXPORT(DbBindToField)(rowset, &bind, &binding, &error), error, "DbBindToField");
    if (binding) bindings.push_back(binding);
  }
  std::uint32_t records = 0;
  for (;;) {
    error = nullptr;
    const DbError read = EXPORT(DbReadRecord)(rowset, 0, 0, nullptr, &error);
    if (read == 500) {
      if (error) EXPORT(DbFreeErrorInfo)(error);
      break;
    }
    log.answered(read, error, "DbReadRecord");
    if (read != 0) break;
    ++records;
    for (vldb::FieldBinding* binding : bindings) {
      alignas(8) char buffer[512];
      void* value = buffer;
      std::int16_t noValue = 0;
      std::uint32_t type = 0;
      std::int32_t ownership = -1;
      error = nullptr;
      log.answered(EXPORT(DbReadFieldValue)(rowset, binding, 0, 0, &value, sizeof buffer, &noValue,
                                            &type, &ownership, &error),
                   error, "DbReadFieldValue");
      if (ownership == ValueOwnership_Driver && value != buffer && value != nullptr) {
        if (type == blobValue)
          EXPORT(DbFreeBlob)(value);
        else
          EXPORT(DbFreeFieldValue)(value);
      }
    }
  }
  for (vldb::FieldBinding* binding : bindings) EXPORT(DbFreeFieldBinding)(binding);
  error = nullptr;
  log.answered(EXPORT(DbCloseRowset)(rowset, 0), error, "DbCloseRowset");
  return records;
}

// A connection of `language` to the sample database; null when the logon
// fails (the log says why).
vldb::ServerHandle* logOnToTheSample(const char16_t* language, CycleLog& log) {
  HostLogon logon;
  logon.add(u"Server", THREADS_SAMPLE_DB);
  logon.add(u"User ID", "reporter");
  LogonInfo* returned = nullptr;
  vldb::ServerHandle* server = nullptr;
  ErrorInfo* error = nullptr;
  log.answered(EXPORT(DbLogonServer)(logon.info(), &returned, nullptr, 0, language, &server, &error),
               error, "DbLogonServer");
  EXPORT(DbFreeLogonInfo)(returned);
  return server;
}

void runCycle(const std::u16string& language, std::vector<uint32_t>& fieldCounts,
              std::vector<uint32_t>& recordCounts, CycleLog& log) {
  ErrorInfo* error = nullptr;
  DbInitInfo init{0, 0, 0};
  log.answered(EXPORT(DbInitialize)(&init, language.c_str(), &error), error, "DbInitialize");

  vldb::ServerHandle* server = logOnToTheSample(language.c_str(), log);
  if (server) {
    TableListOptions options{};
    options.size = sizeof options;
    TableInfo** list = nullptr;
    uint32_t count = 0;
    error = nullptr;
    log.answered(EXPORT(DbFetchTableList)(server, &options, 0, 0, &list, &count, &error), error,
                 "DbFetchTableList");
    for (const Described& table : kDescribed) {
      bool listed = false;
      for (uint32_t i = 0; list && i < count; ++i)
        listed = listed || utf8(list[i]->qualifiedName) == table.listedAs;
      log.check(listed, std::string("the table list lacks ") + table.listedAs);
    }
    EXPORT(DbFreeTableList)(&count, list);

    for (std::size_t t = 0; t < std::size(kDescribed); ++t) {
      TableInfo* info = nullptr;
      error = nullptr;
      log.answered(EXPORT(DbFetchTableInfo)(server, kDescribed[t].name, &info, &error), error,
                   "DbFetchTableInfo");
      if (!info) continue;
      log.check(utf8(info->qualifiedName) == kDescribed[t].listedAs,
                "DbFetchTableInfo named " + utf8(info->qualifiedName));
      uint32_t fieldCount = 0;
      FieldInfo** fields = nullptr;
      error = nullptr;
      log.answered(EXPORT(DbFetchTableFields)(server, info, 0, nullptr, nullptr, &fieldCount,
                                              &fields, &error),
                   error, "DbFetchTableFields");
      if (fieldCounts[t] == 0) fieldCounts[t] = fieldCount;
      log.check(fieldCount == fieldCounts[t] && fieldCount > 0,
                "DbFetchTableFields gave " + std::to_string(fieldCount) + " fields, first " +
                    std::to_string(fieldCounts[t]));
      for (uint32_t f = 0; fields && f < fieldCount; ++f)
        log.check(fields[f]->table == info, "a field that does not point back to its table");

      if (EXPORT(DbExecuteQuery) != nullptr) {
        const std::uint32_t records = queryAndRead(server, *info, fields, fieldCount, log);
        if (recordCounts[t] == 0) recordCounts[t] = records;
        log.check(records == recordCounts[t] && records > 0,
                  "read " + std::to_string(records) + " records of " + utf8(info->tableName) +
                      ", first " + std::to_string(recordCounts[t]));
      }

      EXPORT(DbFreeFieldList)(fieldCount, fields);
      EXPORT(DbFreeTableInfo)(info);
    }
    error = nullptr;
    log.answered(EXPORT(DbLogoffServer)(server, &error), error, "DbLogoffServer");
  }
  error = nullptr;
  log.answered(EXPORT(DbTerminate)(language.c_str(), &error), error, "DbTerminate");
}

// Lists the tables over and over on a connection of `language` until
// `done`: every list must answer 0 (names without a form in the
// connection's code page are simply left out).
void listUntilDone(const char16_t* language, const std::atomic<bool>& done, CycleLog& log) {
  vldb::ServerHandle* server = logOnToTheSample(language, log);
  if (server == nullptr) return;
  ErrorInfo* error = nullptr;
  while (!done.load()) {
    TableListOptions options{};
    options.size = sizeof options;
    TableInfo** list = nullptr;
    uint32_t count = 0;
    error = nullptr;
    log.answered(EXPORT(DbFetchTableList)(server, &options, 0, 0, &list, &count, &error), error,
                 "DbFetchTableList");
    EXPORT(DbFreeTableList)(&count, list);
  }
  error = nullptr;
  log.answered(EXPORT(DbLogoffServer)(server, &error), error, "DbLogoffServer");
}

// Runs the workers' cycles, on connections of `connectionLanguages`, while
// one more thread sets each of `codes` as the process language in turn,
// over and over, and a thread for each of `otherConnections` lists the
// tables on a connection of that language.
void runWhileTheLanguageChanges(std::initializer_list<const char16_t*> codes,
                                std::initializer_list<const char16_t*> connectionLanguages =
                                    {u"en-US", u"de-DE", u"fr-FR", u""},
                                std::initializer_list<const char16_t*> otherConnections = {}) {
  ASSERT_TRUE(driver().loaded()) << THREADS_DRIVER;
  if (EXPORT(IsThreadSafe)() != 1) GTEST_SKIP() << "the driver answers IsThreadSafe 0";

  // One initialisation outlives the workers, so that their cycles share one
  // driver state as a host's threads do (and the last DbTerminate is ours).
  ErrorInfo* error = nullptr;
  DbInitInfo init{0, 0, 0};
  ASSERT_EQ(EXPORT(DbInitialize)(&init, u"en-US", &error), 0);

  constexpr int kWorkers = 4;
  constexpr int kCycles = 8;
  std::atomic<bool> done{false};
  std::atomic<int> languagesSet{0};
  std::thread languages([&] {
    const std::vector<const char16_t*> list(codes);
    for (std::size_t i = 0; !done.load() || i < list.size(); ++i) {
      char16_t* type = nullptr;
      ErrorInfo* failed = nullptr;
      if (EXPORT(DbFetchDatabaseType)(list[i % list.size()], &type, &failed) == 0) {
        EXPORT(DbFreeString)(type);
        ++languagesSet;
      } else if (failed) {
        EXPORT(DbFreeErrorInfo)(failed);
      }
    }
  });

  const std::vector<const char16_t*> workerLanguages(connectionLanguages);
  const std::vector<const char16_t*> others(otherConnections);
  std::vector<CycleLog> logs(kWorkers), otherLogs(others.size());
  std::vector<std::thread> workers, listers;
  for (std::size_t o = 0; o < others.size(); ++o)
    listers.emplace_back([&, o] { listUntilDone(others[o], done, otherLogs[o]); });
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::vector<uint32_t> fieldCounts(std::size(kDescribed), 0);
      std::vector<uint32_t> recordCounts(std::size(kDescribed), 0);
      for (int c = 0; c < kCycles; ++c)
        runCycle(workerLanguages[w % workerLanguages.size()], fieldCounts, recordCounts, logs[w]);
    });
  }
  for (auto& worker : workers) worker.join();
  done = true;
  languages.join();
  for (auto& lister : listers) lister.join();

  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(logs[w].problems, "") << "worker " << w;
  for (std::size_t o = 0; o < others.size(); ++o)
    EXPECT_EQ(otherLogs[o].problems, "") << "the connection of another code page " << o;
  EXPECT_GE(languagesSet.load(), static_cast<int>(codes.size()));
  EXPECT_EQ(EXPORT(DbTerminate)(u"en-US", &error), 0);
}

// Languages of the connections' code page (1252).
TEST(ThreadsTest, ConnectionsOnSeveralThreadsWhileTheProcessLanguageChanges) {
  runWhileTheLanguageChanges({u"de-DE", u"en", u"fr", u"en-US"});
}

// Connections of other code pages (Cyrillic 28595, Japanese 932) making
// calls of their own meanwhile. Each call names its connection's language
// to the legacy driver first, on the calling thread, and the SQLite legacy
// driver keeps a language per thread, so another connection's language
// never reaches the middle of a call: as one language for the whole
// process, it made the workers' calls fail ("the column région_code of
// main.customers cannot be written in code page 28595", 11) or look up a
// listed name again in another code page ("no such table or view:
// main.r馮ions", 220). (Every worker names its language: a connection of
// the empty code names none and converts in the language named last.)
TEST(ThreadsTest, ConnectionsOfOtherCodePagesCallingMeanwhile) {
  runWhileTheLanguageChanges({u"de-DE", u"en", u"fr", u"en-US"},
                             {u"en-US", u"de-DE", u"fr-FR", u"es"}, {u"ru", u"JA"});
}

}  // namespace
