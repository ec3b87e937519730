// The built SQLite legacy driver loaded through the platform layer, its
// entry points bound by name as the driver binds them, for tests that call
// it through the legacy interface.

#ifndef P2SSQLITE_TESTS_LEGACY_LIBRARY_H_
#define P2SSQLITE_TESTS_LEGACY_LIBRARY_H_

#include <olddb/olddb.h>

#include <string>

#include "platform/platform.h"
#include "support/wide_string.h"

namespace vldb::sqlite::testing {

class Library {
 public:
  Library() { module_ = vldb::platform::loadLibrary(P2SSQLITE_LIBRARY); }
  ~Library() { vldb::platform::freeLibrary(module_); }
  bool loaded() const { return module_ != nullptr; }

  template <OLD_DB::EntryPointIndex I>
  typename OLD_DB::EntryPoint<I>::Proc get() const {
    return reinterpret_cast<typename OLD_DB::EntryPoint<I>::Proc>(
        vldb::platform::findSymbol(module_, OLD_DB::EntryPoint<I>::name));
  }

 private:
  vldb::platform::ModuleHandle module_ = nullptr;
};

// The caller's message buffer.
struct ErrorText {
  char16_t units[OLD_DB::errorTextLength] = {};
  char16_t* data() { return units; }
  std::string utf8() const { return vldb::utf8FromWide(vldb::wideView(units)); }
};

}  // namespace vldb::sqlite::testing

// The entry point `name` of the library a test's lib() returns.
#define CALL(name) lib().get<OLD_DB::name##Index>()

#endif  // P2SSQLITE_TESTS_LEGACY_LIBRARY_H_
