// The built driver library installed and loaded as a host does it: copied
// under the file name and in the directory a test chooses (the name selects
// the legacy library), loaded through the platform layer, and its exports
// looked up by name. Small wrappers make the calls that only matter for
// their result and hand back the code and the message of the error record,
// which they free.

#ifndef VLDB_TESTS_INTEGRATION_INSTALLED_DRIVER_H_
#define VLDB_TESTS_INTEGRATION_INSTALLED_DRIVER_H_

#include <vldb/exports.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/platform.h"

namespace vldb::testing {

// What an export answered: its code and, when it handed out an error
// record, that record's message. A call that succeeds hands out none.
struct Answer {
  DbError code = 0;
  std::optional<std::u16string> message;
};
bool operator==(const Answer& a, const Answer& b);
void PrintTo(const Answer& answer, std::ostream* out);

class InstalledDriver {
 public:
  // Copies the driver built beside the test program to `file` (creating its
  // directory, replacing an older copy) and loads that copy.
  explicit InstalledDriver(const std::filesystem::path& file);
  ~InstalledDriver();
  InstalledDriver(const InstalledDriver&) = delete;
  InstalledDriver& operator=(const InstalledDriver&) = delete;

  // Whether the copy loaded and exports what the wrappers below call.
  bool loaded() const;

  // The export `name`, as its NameProc type; null when it is missing.
  template <class Proc>
  Proc get(const char* name) const {
    return reinterpret_cast<Proc>(platform::findSymbol(module_, name));
  }

  // Calls `call` with the address of a null error record and answers what
  // it returned and the record it filled, which is freed.
  template <class Call>
  Answer answer(Call call) const {
    ErrorInfo* error = nullptr;
    const DbError code = call(&error);
    return taken(code, error);
  }

  Answer initialize() const;
  Answer terminate() const;

 private:
  Answer taken(DbError code, ErrorInfo* error) const;

  platform::ModuleHandle module_ = nullptr;
};

}  // namespace vldb::testing

#endif  // VLDB_TESTS_INTEGRATION_INSTALLED_DRIVER_H_
