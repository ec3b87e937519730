// The driver's resource collection and the small resource manager beneath
// it: locale ids from language tags, collections of compiled-in string
// tables, and the choice of the table that supplies a locale.

#include "support/resource_strings.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "support/code_pages.h"
#include "support/logging.h"
#include "support/wide_string.h"

namespace vldb {

namespace {

// Turns a string number and a language tag into text. ResDllMgr opens a collection once through
// SResManager; getString then maps the tag to a locale id, asks the collection for the nearest
// table and copies the string out through a fixed buffer. No step reports an error to the caller:
// an unknown tag becomes locale 0, which ends at the 1033 table, and a missing collection or
// string becomes empty text. The process-wide manager count is the only state that changes outside
// the objects, and initialize and terminate keep it balanced.
constexpr char kSource[] = "resdllmgr";
constexpr int kStringBufferUnits = 256;
// The low ten bits of a locale id name the language, the bits above them the region: 3079 (de-at)
// and 1031 (de-de) both leave 7.
constexpr std::uint32_t kPrimaryLanguageMask = 0x3FF;

struct TagLocale {
  const char* tag;  // lower case, '-' between subtags
  std::uint32_t localeId;
};

// A bare language stands for its main country.
const TagLocale kTagLocales[] = {
    {"en", 1033},    {"en-us", 1033}, {"en-gb", 2057}, {"en-au", 3081},
    {"en-ca", 4105}, {"en-nz", 5129}, {"en-ie", 6153}, {"en-za", 7177},
    {"de", 1031},    {"de-de", 1031}, {"de-ch", 2055}, {"de-at", 3079},
    {"de-lu", 4103}, {"de-li", 5127}, {"fr", 1036},    {"fr-fr", 1036},
    {"fr-be", 2060}, {"fr-ca", 3084}, {"fr-ch", 4108}, {"fr-lu", 5132},
    {"es", 3082},    {"es-es", 3082}, {"es-mx", 2058}, {"it", 1040},
    {"it-it", 1040}, {"it-ch", 2064}, {"ja", 1041},    {"ja-jp", 1041},
    {"ko", 1042},    {"ko-kr", 1042}, {"zh", 2052},    {"zh-cn", 2052},
    {"zh-tw", 1028}, {"zh-hk", 3076}, {"zh-sg", 4100}, {"nl", 1043},
    {"nl-nl", 1043}, {"nl-be", 2067}, {"pt", 2070},    {"pt-pt", 2070},
    {"pt-br", 1046}, {"sv", 1053},    {"sv-se", 1053}, {"da", 1030},
    {"da-dk", 1030}, {"nb", 1044},    {"no", 1044},    {"nb-no", 1044},
    {"fi", 1035},    {"fi-fi", 1035}, {"pl", 1045},    {"pl-pl", 1045},
    {"cs", 1029},    {"cs-cz", 1029}, {"hu", 1038},    {"hu-hu", 1038},
    {"ru", 1049},    {"ru-ru", 1049}, {"tr", 1055},    {"tr-tr", 1055},
    {"el", 1032},    {"el-gr", 1032}, {"he", 1037},    {"he-il", 1037},
    {"ar", 1025},    {"ar-sa", 1025},
};

// Matches exactly, so the caller must already have lowered the case and turned '_' into '-'. No
// row has id 0, which leaves 0 free to mean "not found".
std::uint32_t lookupTag(const std::string& tag) {
  for (const TagLocale& row : kTagLocales)
    if (tag == row.tag) return row.localeId;
  return 0;
}

// A tally only: GetCollection and GetResHandle work whatever its value.
std::atomic<int> gManagerCount{0};

constexpr char kDriverCollection[] = "VLDB_P2S";

// Folds only A to Z, so the result does not depend on the C locale. Comparing the lengths first
// keeps b[i] inside its string.
bool equalsNoCaseAscii(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The directory of `module`'s file with its trailing separator; empty when
// the file name cannot be read.
std::string moduleDirectory(Env& env, platform::ModuleHandle module) {
  const std::string file = env.moduleFileName(module);
  const std::size_t cut = file.find_last_of(platform::pathSeparator());
  // Keeps the separator: "/opt/lib/x.so" gives "/opt/lib/". A name without any separator gives an
  // empty directory too.
  return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

}  // namespace

int loadString(ResModule module, int id, char16_t* buffer, int units) {
  // Set before any early return, so the caller can read the buffer whatever the outcome.
  buffer[0] = 0;
  if (module == nullptr) return 0;
  for (std::size_t i = 0; i < module->count; ++i) {
    if (module->strings[i].id != id) continue;
    const char16_t* text = module->strings[i].text;
    int copied = 0;
    // Stops one unit short to leave room for the terminator: with 256 units a text of 300 is cut
    // to 255 and the 0 goes into buffer[255].
    while (copied < units - 1 && text[copied] != 0) {
      buffer[copied] = text[copied];
      ++copied;
    }
    buffer[copied] = 0;
    return copied;
  }
  return 0;
}

std::string collectionDirectory(const std::string& collectionName,
                                std::string moduleDirectory) {
  // The .NET flavour of a driver keeps its language modules one level up:
  // cut just after the separator that starts "dotnet1".
  const std::string sep(1, platform::pathSeparator());
  // The separators on both sides make this match a whole path component, in exact case; "dotnet10"
  // does not count. With '/' as separator, "/opt/dotnet1/bin/" matches at 4 and is cut to 5
  // characters, "/opt/".
  const std::size_t part = moduleDirectory.find(sep + "dotnet1" + sep);
  if (equalsNoCaseAscii(collectionName, "vldb_adoplus") &&
      part != std::string::npos)
    moduleDirectory.resize(part + 1);
  return moduleDirectory;
}

std::uint32_t SLocale::Rfc1766ToLcid(const char* tag) {
  if (tag == nullptr) return 0;
  std::string normal;
  for (const char* p = tag; *p != 0; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    normal += c == '_' ? '-' : c;
  }
  if (normal.empty()) return 0;
  // The full tag goes first so that a known region keeps its own id: "de_AT" becomes "de-at" and
  // gives 3079, while "fr-XX" is not listed and falls back to "fr", 1036.
  if (std::uint32_t id = lookupTag(normal)) return id;
  const std::size_t dash = normal.find('-');
  return dash == std::string::npos ? 0 : lookupTag(normal.substr(0, dash));
}

SResCollection::SResCollection(std::string name, std::string directory,
                               platform::ModuleHandle module,
                               StringTableSet tables)
    : name_(std::move(name)),
      directory_(std::move(directory)),
      module_(module),
      tables_(tables) {}

// Three passes, from best match to last resort, so an exact table wins wherever it stands in the
// set. For 2057 (en-gb) the first pass finds nothing and the second matches 1033, as both leave 9
// under the mask. For 0 or 1041 only the last pass succeeds. The pointer refers to the table set's
// own storage, not to this collection.
ResModule SResCollection::tableFor(std::uint32_t localeId) const {
  for (std::size_t i = 0; i < tables_.count; ++i)
    if (tables_.tables[i].localeId == localeId) return &tables_.tables[i];
  for (std::size_t i = 0; i < tables_.count; ++i)
    if ((tables_.tables[i].localeId & kPrimaryLanguageMask) ==
        (localeId & kPrimaryLanguageMask))
      return &tables_.tables[i];
  for (std::size_t i = 0; i < tables_.count; ++i)
    if (tables_.tables[i].localeId == kLocaleEnglishUs)
      return &tables_.tables[i];
  return nullptr;
}

void SResManager::Initialize() { ++gManagerCount; }

void SResManager::Terminate() { --gManagerCount; }

int SResManager::initializeCount() { return gManagerCount.load(); }

// Builds a new collection on each call; nothing is cached or looked up by name.
std::shared_ptr<SResCollection> SResManager::GetCollection(
    const std::string& name, const std::string& directory,
    platform::ModuleHandle module) {
  const StringTableSet tables = equalsNoCaseAscii(name, kDriverCollection)
                                    ? driverStringTables()
                                    : StringTableSet{nullptr, 0};
  return std::make_shared<SResCollection>(name, directory, module, tables);
}

ResModule SResManager::GetResHandle(const SResCollection* collection,
                                    std::uint32_t localeId) {
  return collection == nullptr ? nullptr : collection->tableFor(localeId);
}

// terminate does nothing if it has already run, so the manager count is not lowered twice.
ResDllMgr::~ResDllMgr() {
  terminate();
  collection_.reset();
}

// Takes one manager count, which terminate gives back, so the calls must be paired. An unreadable
// directory is recorded but does not stop the opening, since the strings are compiled in. A name
// that cannot be converted becomes empty and yields a collection without tables, so every later
// lookup returns empty text.
void ResDllMgr::initialize(const char16_t* collectionName,
                           platform::ModuleHandle module) {
  SResManager::Initialize();

  std::string directory = moduleDirectory(env_, module);
  if (directory.empty()) VLDB_RECORD_ASSERTION(kSource, "SUCCEEDED(hr)");

  const std::string name =
      narrowFromWide(collectionName, platform::conversionCodePage())
          .value_or(std::string());

  collection_ = SResManager::GetCollection(
      name, collectionDirectory(name, std::move(directory)), module);
  initialised_ = true;
}

std::u16string ResDllMgr::getString(int id,
                                    const char16_t* languageCode) const {
  std::uint32_t localeId = kLocaleEnglishUs;
  if (wideLength(languageCode) != 0) {
    const std::optional<std::string> tag =
        narrowFromWide(languageCode, platform::conversionCodePage());
    // A tag that cannot be converted is passed as null and gives 0, which tableFor resolves to the
    // 1033 table.
    localeId = SLocale::Rfc1766ToLcid(tag ? tag->c_str() : nullptr);
  }
  const ResModule module = SResManager::GetResHandle(collection_.get(), localeId);
  char16_t buffer[kStringBufferUnits] = {};
  loadString(module, id, buffer, kStringBufferUnits);
  return buffer;
}

// Leaves collection_ in place, so getString still finds its texts until the destructor drops it.
void ResDllMgr::terminate() {
  if (!initialised_) return;
  initialised_ = false;
  SResManager::Terminate();
}

}  // namespace vldb
