// Installing, loading and calling the built driver for the integration
// tests. The driver is copied rather than built under each name, so every
// test installs exactly the library that ships.

#include "integration/installed_driver.h"

#include "integration/logging_settings.h"

namespace vldb::testing {

namespace fs = std::filesystem;

bool operator==(const Answer& a, const Answer& b) {
  return a.code == b.code && a.message == b.message;
}

void PrintTo(const Answer& answer, std::ostream* out) {
  *out << "{" << answer.code << ", ";
  if (!answer.message) {
    *out << "no error record}";
    return;
  }
  // The messages the tests expect are ASCII; anything else shows as '?'.
  *out << '"';
  for (char16_t unit : *answer.message)
    *out << (unit < 0x80 ? static_cast<char>(unit) : '?');
  *out << "\"}";
}

InstalledDriver::InstalledDriver(const fs::path& file) {
  fs::create_directories(file.parent_path());
  fs::remove(file);
  fs::copy_file(fs::path(programDirectory()) / platform::sharedLibraryName("vldb_p2s"),
                file);
  module_ = platform::loadLibrary(file.string());
}

InstalledDriver::~InstalledDriver() { platform::freeLibrary(module_); }

bool InstalledDriver::loaded() const {
  return module_ != nullptr && get<DbInitializeProc>("DbInitialize") &&
         get<DbTerminateProc>("DbTerminate") && get<DbFreeErrorInfoProc>("DbFreeErrorInfo");
}

Answer InstalledDriver::initialize() const {
  const DbInitInfo info{};
  return answer([&](ErrorInfo** error) {
    return get<DbInitializeProc>("DbInitialize")(&info, u"", error);
  });
}

Answer InstalledDriver::terminate() const {
  return answer([&](ErrorInfo** error) {
    return get<DbTerminateProc>("DbTerminate")(u"", error);
  });
}

Answer InstalledDriver::taken(DbError code, ErrorInfo* error) const {
  Answer result{code, std::nullopt};
  if (error != nullptr) {
    result.message = error->message != nullptr ? error->message : u"";
    get<DbFreeErrorInfoProc>("DbFreeErrorInfo")(error);
  }
  return result;
}

}  // namespace vldb::testing
