// A built legacy driver loaded through the platform layer, its entry points
// bound by name as the driver binds them, for tests that call it through the
// legacy interface: `CALL(SQLLogOffSQLServer)(...)`. The program names the
// library's file in LEGACY_LIBRARY_PATH; the library is loaded on first use
// and stays loaded for the program's life.

#ifndef VLDB_LEGACY_DRIVER_TESTS_LEGACY_LIBRARY_H_
#define VLDB_LEGACY_DRIVER_TESTS_LEGACY_LIBRARY_H_

#include <olddb/olddb.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/wide_string.h"

namespace vldb::legacy_driver::testing {

class Library {
 public:
  explicit Library(const char* path) : module_(vldb::platform::loadLibrary(path)) {}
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

inline Library& lib() {
  static Library* library = new Library(LEGACY_LIBRARY_PATH);
  return *library;
}

// The caller's message buffer.
struct ErrorText {
  char16_t units[OLD_DB::errorTextLength] = {};
  char16_t* data() { return units; }
  std::string utf8() const { return vldb::utf8FromWide(vldb::wideView(units)); }
};

// Narrow text in `codePage` from UTF-8, and back.
inline std::string narrow(const std::string& utf8, std::uint32_t codePage) {
  auto wide = vldb::wideFromNarrow(utf8.c_str(), 65001);
  auto out = wide ? vldb::narrowFromWide(wide->c_str(), codePage) : std::nullopt;
  return out.value_or("<unconvertible>");
}
inline std::string utf8(const char* narrowText, std::uint32_t codePage) {
  if (narrowText == nullptr) return "<null>";
  auto wide = vldb::wideFromNarrow(narrowText, codePage);
  return wide ? vldb::utf8FromWide(*wide) : "<unconvertible>";
}

}  // namespace vldb::legacy_driver::testing

// The entry point `name` of the library.
#define CALL(name) ::vldb::legacy_driver::testing::lib().get<OLD_DB::name##Index>()

#endif  // VLDB_LEGACY_DRIVER_TESTS_LEGACY_LIBRARY_H_
