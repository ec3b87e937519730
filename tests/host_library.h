// The driver library loaded as a host loads it, for the test programs that
// call its exports by name: `EXPORT(DbLogonServer)(...)`. The program names
// the driver's file in HOST_DRIVER_PATH before it includes this header; the
// library is loaded on first use and stays loaded for the program's life.

#ifndef VLDB_TESTS_HOST_LIBRARY_H_
#define VLDB_TESTS_HOST_LIBRARY_H_

#include <vldb/exports.h>

#include <string>

#include "platform/platform.h"
#include "support/wide_string.h"

namespace vldb::testing {

class HostLibrary {
 public:
  explicit HostLibrary(const char* path) : module_(platform::loadLibrary(path)) {}
  bool loaded() const { return module_ != nullptr; }
  void* find(const char* name) const {
    return module_ != nullptr ? platform::findSymbol(module_, name) : nullptr;
  }

 private:
  platform::ModuleHandle module_;
};

inline HostLibrary& driver() {
  static HostLibrary* library = new HostLibrary(HOST_DRIVER_PATH);
  return *library;
}

inline std::string utf8(const char16_t* text) {
  return text ? utf8FromWide(wideView(text)) : "<null>";
}
inline std::string message(const ErrorInfo* error) { return error ? utf8(error->message) : ""; }

}  // namespace vldb::testing

#define EXPORT(name) reinterpret_cast<name##Proc>(::vldb::testing::driver().find(#name))

#endif  // VLDB_TESTS_HOST_LIBRARY_H_
