// The legacy library's name and search directories, and the load attempts
// over them. Paths are built as UTF-16 and converted to the platform's file
// name code page only for the attempt itself.

#include "driver/search_path.h"

#include "support/code_pages.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr int kMaxExpansionPasses = 16;
// No environment block holds more; a value that multiplies its own
// references would otherwise grow without bound from pass to pass.
constexpr std::size_t kMaxExpandedUnits = 32767;

std::u16string wideOrEmpty(const std::string& text, std::uint32_t codePage) {
  return wideFromNarrow(text.c_str(), codePage).value_or(std::u16string());
}

std::u16string expandOnce(const std::u16string& text, const EnvironmentLookup& lookup,
                          std::uint32_t codePage) {
  std::u16string result;
  std::u16string::size_type pos = 0;
  while (pos < text.size()) {
    auto open = text.find(u'%', pos);
    if (open == std::u16string::npos) {
      result.append(text, pos, std::u16string::npos);
      break;
    }
    auto close = text.find(u'%', open + 1);
    std::u16string name = text.substr(open + 1, close == std::u16string::npos
                                                    ? std::u16string::npos
                                                    : close - open - 1);
    // The text before a reference is kept even when the name is empty ("%%").
    result.append(text, pos, open - pos);
    if (!name.empty()) {
      auto narrowName = narrowFromWide(name.c_str(), codePage);
      if (narrowName) {
        if (auto value = lookup(narrowName->c_str())) result += wideOrEmpty(*value, codePage);
      }
    }
    if (result.size() > kMaxExpandedUnits) break;
    pos = close == std::u16string::npos ? text.size() : close + 1;
  }
  return result;
}

platform::ModuleHandle attempt(const std::u16string& path, Env& env) {
  auto narrow = narrowFromWide(path.c_str(), platform::conversionCodePage());
  if (!narrow) return nullptr;
  return env.loadLibrary(*narrow);
}

}  // namespace

LegacyLibraryName deriveLegacyLibraryName(const std::string& moduleFileName,
                                          std::uint32_t codePage) {
  // The platform limits module file names to 260 bytes.
  std::string fullName = moduleFileName.substr(0, 260);
  auto lastSeparator = fullName.find_last_of("\\/");
  auto fileStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
  LegacyLibraryName library;
  // Only the file name is searched for '_': a '_' in a directory must not
  // turn part of the directory into the legacy library's name.
  auto underscore = fullName.rfind('_');
  if (underscore != std::string::npos && underscore >= fileStart)
    library.name = wideOrEmpty(fullName.substr(underscore + 1), codePage);
  if (lastSeparator != std::string::npos)
    library.directory = wideOrEmpty(fullName.substr(0, lastSeparator), codePage);
  return library;
}

std::u16string expandEnvironmentReferences(const std::u16string& text,
                                           const EnvironmentLookup& lookup,
                                           std::uint32_t codePage) {
  std::u16string expanded = text;
  for (int pass = 0; pass < kMaxExpansionPasses; ++pass) {
    if (expanded.find(u'%') == std::u16string::npos) break;
    std::u16string next = expandOnce(expanded, lookup, codePage);
    if (next.size() > kMaxExpandedUnits) break;
    expanded = std::move(next);
  }
  return expanded;
}

std::vector<std::u16string> searchDirectories(const std::u16string& directory,
                                              const EnvironmentLookup& lookup,
                                              std::uint32_t codePage) {
  std::u16string expanded = expandEnvironmentReferences(directory, lookup, codePage);
  std::vector<std::u16string> entries;
  std::u16string::size_type start = 0;
  while (start <= expanded.size()) {
    auto end = expanded.find(u';', start);
    if (end == std::u16string::npos) end = expanded.size();
    std::u16string entry = expanded.substr(start, end - start);
    if (!entry.empty()) entries.push_back(withTrailingSeparator(std::move(entry)));
    start = end + 1;
  }
  return entries;
}

platform::ModuleHandle loadLegacyLibrary(const LegacyLibraryName& library, Env& env,
                                         std::uint32_t codePage) {
  if (library.directory.empty()) return attempt(library.name, env);
  EnvironmentLookup lookup = [&env](const char* name) { return env.environmentVariable(name); };
  auto entries = searchDirectories(library.directory, lookup, codePage);
  for (const auto& entry : entries) {
    if (auto module = attempt(entry + library.name, env)) return module;
  }
  // Only the adoplus driver keeps its legacy library in a dotnet1 subdirectory.
  std::u16string adoplus = wideFromUtf8(platform::sharedLibraryName("adoplus"));
  if (!equalsNoCase(library.name, adoplus)) return nullptr;
  const char16_t separator = static_cast<char16_t>(platform::pathSeparator());
  for (const auto& entry : entries) {
    if (auto module = attempt(entry + u"dotnet1" + separator + library.name, env)) return module;
  }
  return nullptr;
}

}  // namespace vldb
