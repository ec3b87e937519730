// Feeds arbitrary driver file names and environment values to the search for
// the legacy library: whatever the names hold, the derivation and expansion
// end, never read outside their text, and every directory they produce ends
// with a separator.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/search_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line is the driver's file name; the rest is the value of every
  // environment variable the directory refers to.
  std::string input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string fileName = input.substr(0, newline);
  std::string value = newline == std::string::npos ? "" : input.substr(newline + 1);
  vldb::EnvironmentLookup lookup = [&](const char*) { return std::optional<std::string>(value); };

  for (std::uint32_t codePage : {0u, 932u, 1252u}) {
    vldb::LegacyLibraryName library = vldb::deriveLegacyLibraryName(fileName, codePage);
    for (const auto& entry : vldb::searchDirectories(library.directory, lookup, codePage)) {
      if (entry.empty() || (entry.back() != u'/' && entry.back() != u'\\')) std::abort();
    }
  }
  return 0;
}
