// The driver's user-visible texts, looked up by number in a language.
//
// `ResDllMgr` holds the driver's resource collection, opened through a small
// resource manager of our own (`SResManager`): a collection is a named set of
// string tables, one per locale id, and a "module" of a locale is the string
// table that supplies it. The tables are compiled in (resource_strings_table
// .cc); there are no separate language modules. A locale without a table of
// its own gets the table of its primary language (German for de-AT), and
// failing that the 1033 table of the driver library itself.
//
// Thread safety: the tables are constant and lookups share nothing, so
// getString may run on several threads at once. initialize and terminate run
// under the driver lock.

#ifndef VLDB_SUPPORT_RESOURCE_STRINGS_H_
#define VLDB_SUPPORT_RESOURCE_STRINGS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/platform.h"

namespace vldb {

// The ids of the driver's strings.
enum ResourceStringId : int {
  kStringCatalogNames = 10001,
  kStringCategoryConversion = 10002,
  kStringCategoryNumeric = 10003,
  kStringCategoryString = 10004,
  kStringCategorySystem = 10005,
  kStringCategoryDateTime = 10006,
  kStringCategoryAggregate = 10007,
  kStringTooManyLinks = 10008,
  kStringFieldNotFound = 10009,  // format: field name, table name (%ls)
  kStringOneCommandAtATime = 10010,
};

constexpr std::uint32_t kLocaleEnglishUs = 1033;

struct ResourceString {
  int id;
  const char16_t* text;
};

// The strings of one locale: the "module" that supplies that locale.
struct StringTable {
  std::uint32_t localeId;
  const ResourceString* strings;
  std::size_t count;
};
using ResModule = const StringTable*;

// The string tables compiled into the driver, the 1033 table first.
struct StringTableSet {
  const StringTable* tables;
  std::size_t count;
};
StringTableSet driverStringTables();

// Copies string `id` of `module` into `buffer` of `units` units, truncated
// to units - 1 and NUL-terminated; returns the units copied, 0 (and an
// empty text) when the module or the string is missing.
// REQUIRES: units > 0.
int loadString(ResModule module, int id, char16_t* buffer, int units);

// Where the collection `collectionName` keeps its language modules, given
// the directory of the driver library (with its trailing separator): that
// directory, except that "vldb_adoplus" (any case) installed in a "dotnet1"
// directory keeps them one level up.
std::string collectionDirectory(const std::string& collectionName,
                                std::string moduleDirectory);

class SLocale {
 public:
  // Locale id of an RFC 1766 tag ("en-US" 1033, "de" 1031, "fr-FR" 1036, ...):
  // case-insensitive, '_' accepted for '-'. A tag whose region is not known
  // falls back to its language ("de-LU" 1031); an unknown language, an empty
  // or a null tag gives 0.
  static std::uint32_t Rfc1766ToLcid(const char* tag);
};

// A named set of string tables, shared between its holders.
class SResCollection {
 public:
  SResCollection(std::string name, std::string directory,
                 platform::ModuleHandle module, StringTableSet tables);
  const std::string& name() const { return name_; }
  const std::string& directory() const { return directory_; }
  platform::ModuleHandle module() const { return module_; }
  // The table for `localeId`, its primary language's, the 1033 table, or
  // null for a collection without tables.
  ResModule tableFor(std::uint32_t localeId) const;

 private:
  std::string name_;
  std::string directory_;
  platform::ModuleHandle module_;
  StringTableSet tables_;
};

class SResManager {
 public:
  // Counted: every Initialize is matched by one Terminate.
  static void Initialize();
  static void Terminate();
  static int initializeCount();

  // The collection `name` whose default module is `module` and whose language
  // modules would live in `directory`. Only the driver's own collection
  // ("VLDB_P2S", any case) has tables; any other name gives an empty one.
  static std::shared_ptr<SResCollection> GetCollection(
      const std::string& name, const std::string& directory,
      platform::ModuleHandle module);

  // The module that supplies `localeId`; null for a null collection.
  static ResModule GetResHandle(const SResCollection* collection,
                                std::uint32_t localeId);
};

// The driver's resource collection.
class ResDllMgr {
 public:
  // The driver library's file name is read through `env`, which outlives
  // this.
  explicit ResDllMgr(Env& env) : env_(env) {}
  ResDllMgr(const ResDllMgr&) = delete;
  ResDllMgr& operator=(const ResDllMgr&) = delete;
  ~ResDllMgr();

  // Opens `collectionName` for the driver library `module`.
  void initialize(const char16_t* collectionName,
                  platform::ModuleHandle module);
  // String `id` in the language `languageCode` (empty or null: 1033);
  // at most 255 units, empty when missing.
  std::u16string getString(int id, const char16_t* languageCode) const;
  void terminate();

 private:
  Env& env_;
  std::shared_ptr<SResCollection> collection_;
  bool initialised_ = false;
};

}  // namespace vldb

#endif  // VLDB_SUPPORT_RESOURCE_STRINGS_H_
