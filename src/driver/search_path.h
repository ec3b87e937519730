// Finding the legacy driver library from the driver library's own name.
//
// The driver is installed as vldb_<legacy> beside the legacy library it
// adapts: the text after the last '_' of its file name names that library,
// and the driver's directory (which may hold %NAME% environment references
// and several ';'-separated directories) says where to look for it.

#ifndef VLDB_DRIVER_SEARCH_PATH_H_
#define VLDB_DRIVER_SEARCH_PATH_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace vldb {

struct LegacyLibraryName {
  std::u16string name;       // file name of the legacy library; empty when none
  std::u16string directory;  // the driver's directory, without a trailing separator
};

// Splits the driver's full file name (narrow, as the platform gives it) into
// the legacy library's name and the directory, both converted to UTF-16 in
// `codePage`.
LegacyLibraryName deriveLegacyLibraryName(const std::string& moduleFileName,
                                          std::uint32_t codePage);

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Replaces every %NAME% reference by the variable's value, again and again
// until no '%' remains (bounded, so a value that refers to itself ends).
std::u16string expandEnvironmentReferences(const std::u16string& text,
                                           const EnvironmentLookup& lookup,
                                           std::uint32_t codePage);

// The directories to try, in order, each ending in a separator.
std::vector<std::u16string> searchDirectories(const std::u16string& directory,
                                              const EnvironmentLookup& lookup,
                                              std::uint32_t codePage);

// Tries each directory in turn (and, for the adoplus legacy library only,
// each directory's dotnet1 subdirectory afterwards); the first library that
// loads is the answer, null when none does.
// Each attempt and every environment reference go through `env`.
platform::ModuleHandle loadLegacyLibrary(const LegacyLibraryName& library, Env& env,
                                         std::uint32_t codePage);

}  // namespace vldb

#endif  // VLDB_DRIVER_SEARCH_PATH_H_
