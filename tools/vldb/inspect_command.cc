// vldb inspect: what an integrator runs first when an export answers 13.
//
// The report says which legacy library the driver finds (derived from the
// driver's file name exactly as the driver derives it, with the driver's own
// search code), which of the 57 entry points that library exports (the tool
// loads it itself and looks each name up), its interface version and the
// field-information stride that follows from it, the entry points the driver
// will choose where it has a choice, for each export that needs the legacy
// driver whether it answers 13 and which entry point it lacks, and then what the driver's own exports
// answer: IsThreadSafe, DbInitialize, DbGetInfo for every info type the
// driver maps, DbFetchDatabaseType. Nothing logs on.

#include <olddb/catalog.h>
#include <olddb/driver_needs.h>
#include <olddb/entry_points.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "driver/errors.h"
#include "driver/search_path.h"
#include "driver_session.h"
#include "platform/env.h"
#include "platform/version_info.h"

namespace vldbtool {
namespace {

// The platform, remembering every path tried and the one that loaded.
class RecordingEnv : public vldb::EnvWrapper {
 public:
  RecordingEnv() : vldb::EnvWrapper(vldb::Env::Default()) {}
  vldb::platform::ModuleHandle loadLibrary(const std::string& path) override {
    tried.push_back(path);
    auto module = vldb::EnvWrapper::loadLibrary(path);
    if (module) loadedFrom = path;
    return module;
  }
  std::vector<std::string> tried;
  std::string loadedFrom;
};

// The legacy library behind the driver, loaded for the report only.
struct LegacyLibrary {
  std::string name;
  std::string directory;
  std::vector<std::string> tried;
  std::string loadedFrom;
  vldb::platform::ModuleHandle module = nullptr;
  bool present[OLD_DB::entryPointCount] = {};

  bool has(OLD_DB::EntryPointIndex index) const { return present[index]; }
  ~LegacyLibrary() { vldb::platform::freeLibrary(module); }
};

void findLegacyLibrary(const DriverExports& driver, LegacyLibrary& legacy) {
  // Code page 0: the driver has no process language before DbFetchDatabaseType.
  const std::uint32_t codePage = 0;
  vldb::LegacyLibraryName library = vldb::deriveLegacyLibraryName(driver.fileName(), codePage);
  legacy.name = utf8(library.name.c_str());
  legacy.directory = utf8(library.directory.c_str());
  RecordingEnv env;
  legacy.module = vldb::loadLegacyLibrary(library, env, codePage);
  legacy.tried = env.tried;
  legacy.loadedFrom = env.loadedFrom;
  if (!legacy.module) return;
  for (int i = 0; i < OLD_DB::entryPointCount; ++i)
    legacy.present[i] = vldb::platform::findSymbol(legacy.module, OLD_DB::entryPointNames[i]) != nullptr;
}

const char* firstPresent(const LegacyLibrary& legacy,
                         std::initializer_list<OLD_DB::EntryPointIndex> order) {
  for (auto index : order)
    if (legacy.has(index)) return OLD_DB::entryPointNames[index];
  return nullptr;
}

// A file's version resource: file and product version and description
// (Windows); posix files have none, so the three read null there.
void reportVersionResource(const std::string& file, Report& report) {
  auto info = vldb::platform::fileVersionInfo(file);
  report.set("file_version", info ? Cell(info->fileVersion) : Cell());
  report.set("product_version", info ? Cell(info->productVersion) : Cell());
  report.set("description", info && !info->description.empty() ? Cell(info->description) : Cell());
}

Cell nameOrNone(const char* name) { return name ? Cell(std::string(name)) : Cell(); }

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// Why the legacy library's name that the driver derives from its own file
// name looks unintended; empty when it looks as meant. The driver takes the
// text after the last '_' of its file name, so the rule is: the file name
// has a '_' at all, begins with "vldb_", holds no further '_' (a legacy name
// with '_' can never be reached: vldb_p2s_sqlite.so looks for sqlite.so),
// and the name it yields is not one that names no legacy driver (p2s, the
// driver's own name as built; sqlite or sqlite3, SQLite's own library).
std::string nameWarning(const std::string& driverFile, const std::string& legacyName) {
  std::string file = driverFile.substr(driverFile.find_last_of("\\/") + 1);
  std::string lower;
  for (char c : file) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (file.find('_') == std::string::npos)
    return "the driver's file name " + file + " has no '_', so it names no legacy library; "
           "install the driver as vldb_<the legacy library's file name>";
  if (lower.rfind("vldb_", 0) != 0)
    return "the driver's file name " + file + " does not begin with vldb_; the text after its "
           "last '_', " + legacyName + ", is taken as the legacy library's name";
  if (lower.find('_', 5) != std::string::npos)
    return "the driver's file name " + file + " holds more than one '_' after \"vldb\"; only the "
           "text after the last one, " + legacyName + ", names the legacy library";
  std::string stem = legacyName.substr(0, legacyName.rfind('.'));
  for (char& c : stem) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (stem == "p2s")
    return "the legacy library's name " + legacyName + " is the driver's own name as built; "
           "install the driver as vldb_<the legacy library's file name> beside that library";
  if (stem == "sqlite" || stem == "sqlite3")
    return "the legacy library's name " + legacyName + " is that of SQLite's own library, which "
           "is no legacy driver (the SQLite legacy driver is p2ssqlite)";
  return "";
}

void reportLegacyLibrary(const DriverExports& driver, const LegacyLibrary& legacy, Report& report) {
  report.beginValues("legacy_library", "Legacy library");
  report.set("name", legacy.name);
  std::string warning = nameWarning(driver.fileNameText(), legacy.name);
  report.set("name_warning", warning.empty() ? Cell() : Cell(warning));
  if (!warning.empty()) warn(warning);
  report.set("directory", legacy.directory);
  std::vector<std::string> tried;
  for (const auto& path : legacy.tried) tried.push_back(fileText(path));
  report.set("tried", tried);
  report.set("loaded_from", legacy.module ? Cell(fileText(legacy.loadedFrom)) : Cell());
  if (!legacy.module) return;
  reportVersionResource(legacy.loadedFrom, report);

  // The interface version, asked directly; 1.0 when the entry point is
  // absent or fails, as the driver assumes.
  std::uint16_t major = 1, minor = 0;
  std::string versionSource = "PhysSQLVersionNumber absent: 1.0 assumed";
  if (legacy.has(OLD_DB::PhysSQLVersionNumberIndex)) {
    auto version = reinterpret_cast<OLD_DB::PhysSQLVersionNumberProc>(
        vldb::platform::findSymbol(legacy.module, "PhysSQLVersionNumber"));
    vldb::LegacyErrorText error;
    std::uint16_t gotMajor = 0, gotMinor = 0;
    OLD_DB::PhysDbError result = version(&gotMajor, &gotMinor, error.data());
    if (result == 0) {
      major = gotMajor;
      minor = gotMinor;
      versionSource = "PhysSQLVersionNumber";
    } else {
      versionSource = "PhysSQLVersionNumber failed with " + std::to_string(result) + ": 1.0 assumed";
    }
  }
  // The driver's own rule; a version it does not know reads full records.
  bool compact = OLD_DB::fieldInfoRecords(major, minor) == OLD_DB::compactFieldInfoRecords;
  report.set("interface_version", std::to_string(major) + "." + std::to_string(minor));
  report.set("version_source", versionSource);
  report.set("field_info", std::string(compact ? "compact" : "full"));
  report.set("field_info_stride", static_cast<std::int64_t>(OLD_DB::fieldInfoStride(compact)));

  using namespace OLD_DB;
  report.set("logon", nameOrNone(firstPresent(legacy, {SQLLogOnSQLServerWithExtendableOptionsIndex,
                                                       SQLLogOnSQLServerVer16Index})));
  report.set("query", nameOrNone(firstPresent(legacy, {SQLBuildAndExecSQLQueryVer70ExIndex,
                                                       SQLBuildAndExecSQLQueryVer70Index,
                                                       SQLBuildAndExecSQLQueryVer20Index,
                                                       SQLBuildAndExecSQLQueryVer110Index})));
  report.set("record_reader", nameOrNone(firstPresent(legacy, {SQLReadNextRecurringRecord20Index,
                                                               SQLReadNextRecurringRecordIndex})));
  report.set("table_list", nameOrNone(firstPresent(legacy, {SQLFetchTableNameListWithDescriptionsIndex,
                                                            SQLFetchTableNameListVer19Index})));

  report.beginTable("entry_points", "Legacy entry points", {"number", "entry_point", "exported"});
  for (int i = 0; i < entryPointCount; ++i)
    report.addRow({Cell(static_cast<std::int64_t>(i + 1)), Cell(std::string(entryPointNames[i])),
                   Cell(legacy.present[i])});
}

std::string entryPoints(const OLD_DB::NeededEntryPoints& needed, const char* separator) {
  std::vector<std::string> names;
  for (int i = 0; i < needed.count; ++i)
    names.push_back(OLD_DB::entryPointNames[needed.entryPoints[i]]);
  return joined(names, separator);
}

// "ready: has X" or "answers 13: ... lacks Y", for one export, by what the
// driver needs of the legacy library (OLD_DB::exportNeeds).
std::string explainNeed(const OLD_DB::ExportNeeds& need, const LegacyLibrary& legacy) {
  std::vector<std::string> wanted, lacking;
  std::size_t named = 0;
  for (int a = 0; a < need.alternativeCount; ++a) {
    const OLD_DB::NeededEntryPoints& alternative = need.alternatives[a];
    named += static_cast<std::size_t>(alternative.count);
    std::vector<OLD_DB::EntryPointIndex> absent;
    for (int i = 0; i < alternative.count; ++i)
      if (!legacy.has(alternative.entryPoints[i])) absent.push_back(alternative.entryPoints[i]);
    if (absent.empty()) return "ready: has " + entryPoints(alternative, " + ");
    wanted.push_back(entryPoints(alternative, " + "));
    for (auto index : absent) lacking.push_back(OLD_DB::entryPointNames[index]);
  }
  if (need.alternativeCount == 1)
    return "answers 13: the legacy library lacks " + joined(lacking, ", ");
  return "answers 13: it needs " + joined(wanted, ", or ") + "; the legacy library lacks " +
         (lacking.size() == named ? std::string("all of them") : joined(lacking, ", "));
}

void reportExportNeeds(const DriverExports& driver, const LegacyLibrary& legacy, Report& report) {
  report.beginValues("export_needs", "Exports and the legacy entry points they need");
  for (const OLD_DB::ExportNeeds& need : OLD_DB::exportNeeds) {
    bool exported = false;
    for (const auto& entry : driver.exports())
      if (entry.present && need.exportName == std::string(entry.name)) exported = true;
    report.set(need.exportName, exported ? explainNeed(need, legacy)
                                         : std::string("not exported by this driver library"));
  }
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// The bits of a join-option answer, lowest first.
std::string joinBits(std::int32_t value) {
  std::string bits;
  for (int bit = 0; bit < 32; ++bit)
    if (value & (1u << bit)) bits += (bits.empty() ? "" : " ") + hex(1u << bit);
  return bits.empty() ? "none" : bits;
}

// A quote character as the driver hands it (a sign-extended byte).
std::string quoteCharacter(std::uint16_t unit) {
  if (unit >= 0x20 && unit < 0x7F) return std::string(1, static_cast<char>(unit));
  return hex(unit);
}

// One row per info type the driver maps to a legacy question.
std::vector<std::vector<Cell>> askInfo(const DriverExports& driver) {
  std::vector<std::vector<Cell>> rows;
  static const int kInfoTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 16, 17, 18, 22, 25};
  for (int type : kInfoTypes) {
    std::int32_t value = 0;
    ErrorInfo* error = nullptr;
    DbError result = driver.DbGetInfo(nullptr, type, &value, &error);
    std::string meaning = result == 0 ? "" : describeAnswer(driver, result, error);
    Cell shownValue, answer;
    if (result == 0) {
      shownValue = Cell(static_cast<std::int64_t>(value));
      if (type == 16 || type == 17) {
        answer = joinBits(value);
      } else if (type == 18) {
        answer = "opening " + quoteCharacter(static_cast<std::uint16_t>(value & 0xFFFF)) +
                 " closing " + quoteCharacter(static_cast<std::uint16_t>(value >> 16 & 0xFFFF));
      } else {
        answer = std::string(value == 1 ? "yes" : "no");
      }
    } else if (result == DbError_NoValue) {
      answer = std::string(type == 18 ? "no quote characters" : "no");
    }
    rows.push_back({Cell(static_cast<std::int64_t>(type)), Cell(static_cast<std::int64_t>(result)),
                    Cell(meaning), shownValue, answer});
  }
  return rows;
}

}  // namespace

ExitStatus runInspect(const Invocation& invocation, DriverExports& driver, Report& report) {
  report.beginValues("driver", "Driver library");
  report.set("path", driver.path());
  report.set("file", driver.fileNameText());
  report.set("tool_version", versionText());
  reportVersionResource(driver.fileName(), report);
  auto missing = driver.missing();
  report.set("exports_found", static_cast<std::int64_t>(driver.exports().size() - missing.size()));
  report.set("exports_total", static_cast<std::int64_t>(driver.exports().size()));
  report.set("missing_exports", missing);

  LegacyLibrary legacy;
  findLegacyLibrary(driver, legacy);
  reportLegacyLibrary(driver, legacy, report);
  if (legacy.module) reportExportNeeds(driver, legacy, report);

  // Every answer the driver's exports can give; one it lacks is reported
  // as such, and the rest of the report still comes.
  const Cell absent = std::string("not exported by this driver library");
  std::u16string language = wide(invocation.global.language);
  std::vector<std::pair<std::string, Cell>> answers;
  answers.emplace_back("IsThreadSafe", driver.IsThreadSafe
                                           ? Cell(static_cast<std::int64_t>(driver.IsThreadSafe()))
                                           : absent);
  DbError initialized = DbError_NotSupported;
  if (driver.DbInitialize) {
    DbInitInfo info{0, 0, 0};
    ErrorInfo* error = nullptr;
    initialized = driver.DbInitialize(&info, language.c_str(), &error);
    answers.emplace_back("DbInitialize",
                         initialized == 0
                             ? std::string("0 (success)")
                             : describeAnswer(driver, initialized, error, Request::initialize));
  } else {
    answers.emplace_back("DbInitialize", absent);
  }
  if (driver.DbFetchDatabaseType) {
    char16_t* databaseType = nullptr;
    ErrorInfo* error = nullptr;
    DbError fetched = driver.DbFetchDatabaseType(language.c_str(), &databaseType, &error);
    if (fetched == 0) {
      answers.emplace_back("DbFetchDatabaseType", utf8(databaseType));
      if (driver.DbFreeString) driver.DbFreeString(databaseType);
    } else {
      answers.emplace_back("DbFetchDatabaseType", describeAnswer(driver, fetched, error));
    }
  } else {
    answers.emplace_back("DbFetchDatabaseType", absent);
  }
  std::vector<std::vector<Cell>> infoRows;
  if (driver.DbGetInfo) infoRows = askInfo(driver);

  // A failed DbInitialize is counted too, so it is matched all the same.
  if (driver.DbInitialize && driver.DbTerminate) {
    ErrorInfo* error = nullptr;
    DbError terminated = driver.DbTerminate(language.c_str(), &error);
    answers.emplace_back("DbTerminate", terminated == 0 ? std::string("0 (success)")
                                                        : describeAnswer(driver, terminated, error));
  } else if (!driver.DbTerminate) {
    answers.emplace_back("DbTerminate", absent);
  }

  report.beginValues("answers", "Driver answers");
  for (auto& [key, value] : answers) report.set(key, value);
  if (driver.DbGetInfo) {
    report.beginTable("info", "DbGetInfo (no connection)",
                      {"info_type", "result", "meaning", "value", "answer"});
    for (auto& row : infoRows) report.addRow(row);
  }

  std::string lacking = driver.lacking({"IsThreadSafe", "DbInitialize", "DbTerminate", "DbGetInfo",
                                        "DbFetchDatabaseType", "DbFreeErrorInfo", "DbFreeString"});
  if (!lacking.empty()) {
    std::cerr << "vldb: " << lacking << '\n';
    return exitDriverUnusable;
  }
  if (!legacy.module || initialized != 0) return exitInitializeFailed;
  return exitSuccess;
}

}  // namespace vldbtool
