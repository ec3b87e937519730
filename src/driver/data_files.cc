// Tables and stored procedures opened as legacy data files on a connection:
// the ServerHandle operations that open a file, fetch and give back its
// data-file information, and close it again (see server_handle.h).
//
// Every operation answers 8 when an entry point it needs is absent; the
// exports turn that into "not supported". openTableInfo never leaves a file
// open when it fails.

#include <algorithm>
#include <cstring>

#include "driver/driver.h"
#include "driver/server_handle.h"
#include "support/code_pages.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// The legacy kind of a data file: 2 for a stored procedure, 1 otherwise.
std::int32_t legacyKind(const TableInfo& table) {
  return table.tableType == TableType_StoredProcedure ? 2 : 1;
}

// Whether narrow `text` in `codePage` contains `part`, comparing at character
// starts only, so a trail byte never begins a match.
bool containsText(const std::string& text, const char* part, std::uint32_t codePage) {
  const std::size_t length = std::strlen(part);
  for (std::size_t i = 0; i + length <= text.size();) {
    if (text.compare(i, length, part) == 0) return true;
    i += narrowCharacterLength(text.data() + i, text.size() - i, codePage);
  }
  return false;
}

// owner.name -> owner.Proc(name); the name unchanged with no dot or with
// three or more.
std::u16string procedureForm(const std::u16string& name) {
  const auto dots = std::count(name.begin(), name.end(), u'.');
  if (dots < 1 || dots > 2) return name;
  const std::size_t last = name.rfind(u'.');
  return name.substr(0, last + 1) + u"Proc(" + name.substr(last + 1) + u")";
}

}  // namespace

std::optional<std::string> dataFileName(const TableInfo& table, std::uint32_t codePage) {
  // A table's name is converted as it stands, without a copy on the way.
  if (table.tableType != TableType_StoredProcedure)
    return narrowFromWide(table.qualifiedName, codePage);
  std::u16string name = wideString(table.qualifiedName);
  std::optional<std::string> narrow = narrowFromWide(name.c_str(), codePage);
  if (!narrow || !containsText(*narrow, "Proc(", codePage)) name = procedureForm(name);
  if (table.qualifiedName == nullptr) return std::nullopt;
  return narrowFromWide(name.c_str(), codePage);
}

OLD_DB::PhysDbError ServerHandle::openDataFile(const TableInfo& table,
                                               OLD_DB::DataFileHandle* dataFile,
                                               LegacyErrorText& text) {
  auto open = driver_.legacy().get<OLD_DB::SQLOpenDataFileIfRecognizedVer19Index>();
  if (open == nullptr) return OLD_DB::physDbNotSupported;
  std::optional<std::string> name = dataFileName(table, driver_.currentCodePage());
  char buffer[256] = {};
  char* bufferPointer = buffer;
  std::int32_t value = 0;
  return open(connectionHandle_, &logonRecord_, name ? name->c_str() : nullptr,
              legacyKind(table), &bufferPointer, &value, dataFile, text.data());
}

OLD_DB::PhysDbError ServerHandle::openTableInfo(const TableInfo& table,
                                                OLD_DB::DataFileHandle* dataFile,
                                                PreQEDataFileInfo** info,
                                                LegacyErrorText& text) {
  OLD_DB::PhysDbError result = openDataFile(table, dataFile, text);
  if (result != 0) return result;
  auto fetch = driver_.legacy().get<OLD_DB::SQLFetchDataFileInfoIndex>();
  result = fetch ? fetch(*dataFile, 1, info, text.data()) : OLD_DB::physDbNotSupported;
  if (result == 0) return 0;
  // The failure is what the caller reports; the close's own is dropped.
  closeDataFile(dataFile);
  return result;
}

void ServerHandle::closeDataFile(OLD_DB::DataFileHandle* dataFile) {
  auto close = driver_.legacy().get<OLD_DB::SQLCloseDataFileIndex>();
  if (close == nullptr || *dataFile == 0) return;
  LegacyErrorText ignored;
  close(connectionHandle_, dataFile, ignored.data());
  *dataFile = 0;
}

OLD_DB::PhysDbError ServerHandle::closeTableInfo(OLD_DB::DataFileHandle* dataFile,
                                                 PreQEDataFileInfo** info,
                                                 LegacyErrorText& text) {
  auto release = driver_.legacy().get<OLD_DB::SQLFreeDataFileInfoIndex>();
  if (release == nullptr) return OLD_DB::physDbNotSupported;
  OLD_DB::PhysDbError result = 0;
  if (*info != nullptr) {
    result = release(info, text.data());
    *info = nullptr;
    if (result != 0) return result;
  }
  auto close = driver_.legacy().get<OLD_DB::SQLCloseDataFileIndex>();
  if (close == nullptr) return OLD_DB::physDbNotSupported;
  if (*dataFile != 0) {
    result = close(connectionHandle_, dataFile, text.data());
    *dataFile = 0;
  }
  return result;
}

OLD_DB::PhysDbError ServerHandle::fetchDataFileInfoVer70(OLD_DB::DataFileHandle dataFile,
                                                         PreQEDataFileInfo** info,
                                                         PreQEParamArray** parameters,
                                                         LegacyErrorText& text) {
  auto fetch = driver_.legacy().get<OLD_DB::SQLFetchDataFileInfoVer70Index>();
  if (fetch == nullptr) return OLD_DB::physDbNotSupported;
  return fetch(dataFile, 1, info, parameters, text.data());
}

OLD_DB::PhysDbError ServerHandle::freeDataFileIndexInfo(PreQEIndexInfo** indexInfo,
                                                        LegacyErrorText& text) {
  auto release = driver_.legacy().get<OLD_DB::SQLFreeDataFileIndexInfoIndex>();
  if (release == nullptr) return OLD_DB::physDbNotSupported;
  return release(indexInfo, text.data());
}

}  // namespace vldb
