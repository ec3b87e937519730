// The installed vldb_p2spg.so as a host loads it, for the tests that call
// its exports by name: EXPORT(DbName) is the bound export.

#ifndef P2SPG_TESTS_PG_HOST_H_
#define P2SPG_TESTS_PG_HOST_H_

#include <vldb/exports.h>

#include <string>

#include "platform/platform.h"
#include "support/wide_string.h"

namespace vldb::pg::testing {

class Driver {
 public:
  Driver() : module_(vldb::platform::loadLibrary(P2SPG_DRIVER)) {}
  ~Driver() { vldb::platform::freeLibrary(module_); }
  bool loaded() const { return module_ != nullptr; }
  void* find(const char* name) const { return vldb::platform::findSymbol(module_, name); }

 private:
  vldb::platform::ModuleHandle module_;
};

inline Driver& driver() {
  static Driver* d = new Driver;
  return *d;
}

inline std::string utf8(const char16_t* text) {
  return text ? vldb::utf8FromWide(vldb::wideView(text)) : "<null>";
}
inline std::string message(const ErrorInfo* error) { return error ? utf8(error->message) : ""; }

}  // namespace vldb::pg::testing

#define EXPORT(name) reinterpret_cast<name##Proc>(vldb::pg::testing::driver().find(#name))

#endif  // P2SPG_TESTS_PG_HOST_H_
