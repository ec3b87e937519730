// The SQLite legacy driver's work counters (counters.h), read through its
// export from the library a test has loaded, directly or through the driver
// over it: loading the same file again reaches the instance already loaded.

#ifndef P2SSQLITE_TESTS_WORK_COUNTERS_H_
#define P2SSQLITE_TESTS_WORK_COUNTERS_H_

#include <string>

#include "counters.h"
#include "platform/platform.h"

namespace vldb::sqlite::testing {

// What the driver at `libraryPath` did between two readings.
class WorkSince {
 public:
  explicit WorkSince(const std::string& libraryPath)
      : module_(vldb::platform::loadLibrary(libraryPath.c_str())) {
    fetch_ = module_ ? reinterpret_cast<P2SSqliteFetchCountersProc>(
                           vldb::platform::findSymbol(module_, "P2SSqliteFetchCounters"))
                     : nullptr;
    restart();
  }
  ~WorkSince() { vldb::platform::freeLibrary(module_); }
  WorkSince(const WorkSince&) = delete;
  WorkSince& operator=(const WorkSince&) = delete;

  bool found() const { return fetch_ != nullptr; }
  // From now on.
  void restart() { start_ = now(); }

  std::uint64_t schemaReads() const { return now().schemaReads - start_.schemaReads; }
  std::uint64_t statementsPrepared() const {
    return now().statementsPrepared - start_.statementsPrepared;
  }
  std::uint64_t rowsScanned() const { return now().rowsScanned - start_.rowsScanned; }

 private:
  P2SSqliteCounters now() const {
    P2SSqliteCounters counters{};
    if (fetch_) fetch_(&counters);
    return counters;
  }

  vldb::platform::ModuleHandle module_;
  P2SSqliteFetchCountersProc fetch_ = nullptr;
  P2SSqliteCounters start_{};
};

}  // namespace vldb::sqlite::testing

#endif  // P2SSQLITE_TESTS_WORK_COUNTERS_H_
