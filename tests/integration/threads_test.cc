// The driver used from several threads at once, as a host may use it when
// IsThreadSafe answers 1: each worker thread runs whole cycles on a
// connection of its own over the SQLite legacy driver (initialise, log on,
// list, describe, fetch fields, free, log off, terminate) while another
// thread keeps replacing the process language. Every call must answer as it
// does alone; under the tsan preset ThreadSanitizer checks that nothing
// races.
//
// Query and reading join the cycle once the query exports are built (see
// the marked place in runCycle).

#include <gtest/gtest.h>
#include <vldb/exports.h>
#include <vldb/records.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host_logon.h"
#include "platform/platform.h"
#include "support/wide_string.h"

namespace {

using vldb::sqlite::testing::HostLogon;

// The driver installed over the SQLite legacy driver, loaded as a host
// loads it and never unloaded (its legacy library stays loaded with it).
class Driver {
 public:
  Driver() : module_(vldb::platform::loadLibrary(THREADS_DRIVER)) {}
  void* find(const char* name) const {
    return module_ ? vldb::platform::findSymbol(module_, name) : nullptr;
  }
  bool loaded() const { return module_ != nullptr; }

 private:
  vldb::platform::ModuleHandle module_;
};

Driver& driver() {
  static Driver* d = new Driver;
  return *d;
}

#define EXPORT(name) reinterpret_cast<name##Proc>(driver().find(#name))

std::string utf8(const char16_t* text) {
  return text ? vldb::utf8FromWide(vldb::wideView(text)) : "<null>";
}

// What one cycle found wrong, as text for the test's failure message; empty
// when every call answered as expected. Worker threads never touch
// GoogleTest's assertions.
struct CycleLog {
  std::string problems;
  void check(bool ok, const std::string& what) {
    if (!ok && problems.size() < 4000) problems += what + "\n";
  }
  void answered(DbError result, ErrorInfo* error, const std::string& call) {
    if (result != 0)
      check(false, call + " answered " + std::to_string(result) + ": " +
                       (error ? utf8(error->message) : std::string("no message")));
    if (error) EXPORT(DbFreeErrorInfo)(error);
  }
};

// The tables whose description every cycle checks, with their field counts
// in the sample database.
struct Described {
  const char16_t* name;
  const char* listedAs;
};
constexpr Described kDescribed[] = {
    {u"customers", "main.customers"},
    {u"orders", "main.orders"},
    {u"customer_revenue", "main.customer_revenue"},
};

void runCycle(const std::u16string& language, std::vector<uint32_t>& fieldCounts, CycleLog& log) {
  ErrorInfo* error = nullptr;
  DbInitInfo init{0, 0, 0};
  log.answered(EXPORT(DbInitialize)(&init, language.c_str(), &error), error, "DbInitialize");

  HostLogon logon;
  logon.add(u"Server", THREADS_SAMPLE_DB);
  logon.add(u"User ID", "reporter");
  LogonInfo* returned = nullptr;
  vldb::ServerHandle* server = nullptr;
  error = nullptr;
  log.answered(EXPORT(DbLogonServer)(logon.info(), &returned, nullptr, 0, language.c_str(),
                                     &server, &error),
               error, "DbLogonServer");
  EXPORT(DbFreeLogonInfo)(returned);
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

      // ---- Query and reading join here once the query exports exist:
      // DbExecuteQuery over `info`, DbBindToField for its fields,
      // DbReadRecord to the end, DbFreeFieldBinding, DbCloseRowset.

      EXPORT(DbFreeFieldList)(fieldCount, fields);
      EXPORT(DbFreeTableInfo)(info);
    }
    error = nullptr;
    log.answered(EXPORT(DbLogoffServer)(server, &error), error, "DbLogoffServer");
  }
  error = nullptr;
  log.answered(EXPORT(DbTerminate)(language.c_str(), &error), error, "DbTerminate");
}

// Runs the workers' cycles while one more thread sets each of `codes` as
// the process language in turn, over and over.
void runWhileTheLanguageChanges(std::initializer_list<const char16_t*> codes) {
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

  std::vector<CycleLog> logs(kWorkers);
  std::vector<std::thread> workers;
  const char16_t* connectionLanguages[] = {u"en-US", u"de-DE", u"fr-FR", u""};
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::vector<uint32_t> fieldCounts(std::size(kDescribed), 0);
      for (int c = 0; c < kCycles; ++c) runCycle(connectionLanguages[w], fieldCounts, logs[w]);
    });
  }
  for (auto& worker : workers) worker.join();
  done = true;
  languages.join();

  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(logs[w].problems, "") << "worker " << w;
  EXPECT_GE(languagesSet.load(), static_cast<int>(codes.size()));
  EXPECT_EQ(EXPORT(DbTerminate)(u"en-US", &error), 0);
}

// Languages of the connections' code page (1252) and the empty code (the
// system's default, which reaches the legacy driver as no call at all).
TEST(ThreadsTest, ConnectionsOnSeveralThreadsWhileTheProcessLanguageChanges) {
  runWhileTheLanguageChanges({u"de-DE", u"en", u"", u"fr", u"en-US"});
}

// Languages of other code pages (28595, 932) while the connections' calls
// run: the legacy driver keeps one language for the whole process
// (SetPLangCode), so a language set by another thread changes it under a
// connection's call, which then fails with 11. Disabled until the language
// step and the connections' calls agree on one language at a time.
TEST(ThreadsTest, DISABLED_ConnectionsWhileTheProcessLanguageChangesItsCodePage) {
  runWhileTheLanguageChanges({u"de-DE", u"ru", u"JA", u"fr"});
}

}  // namespace
