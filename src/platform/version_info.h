// The version resource of a program or library file.
//
// Windows files carry one (file version, product version, description);
// the driver's own files get theirs from cmake/VldbVersion.cmake. Posix
// shared objects have no such resource, so there the answer is always
// empty.

#ifndef VLDB_PLATFORM_VERSION_INFO_H_
#define VLDB_PLATFORM_VERSION_INFO_H_

#include <optional>
#include <string>

namespace vldb::platform {

struct VersionInfo {
  std::string fileVersion;     // the fixed file version, "a.b.c.d"
  std::string productVersion;  // the fixed product version, "a.b.c.d"
  std::string description;     // FileDescription in UTF-8; empty when absent
};

// The version resource of the file at `path` (narrow text in the platform's
// conversion code page, as moduleFileName answers); empty when the file has
// none, cannot be read, or the platform has no version resources (posix).
std::optional<VersionInfo> fileVersionInfo(const std::string& path);

}  // namespace vldb::platform

#endif  // VLDB_PLATFORM_VERSION_INFO_H_
