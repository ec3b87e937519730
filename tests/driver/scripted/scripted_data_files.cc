// The scripted library's data files: tables and stored procedures of the
// model opened by their exact name and kind, their data-file information and
// index information (handed out and counted in `outstanding` until given
// back), and closing.

#include <olddb/records.h>

#include <cstring>

#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {

const ScriptedLegacy::Table* ScriptedLegacy::findTable(const std::string& name,
                                                        std::int32_t kind) const {
  for (const Table& table : tables)
    if (table.name == name && table.kind == kind) return &table;
  return nullptr;
}

namespace {

using OLD_DB::PhysDbError;

ScriptedLegacy& script() { return ScriptedLegacy::current(); }

char* copyText(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void writeMessage(char16_t* errorText, const std::u16string& message) {
  std::copy(message.begin(), message.end(), errorText);
  errorText[message.size()] = u'\0';
}

PhysDbError OLDDB_CALL openDataFile(OLD_DB::ConnectionHandle connection, PreQELogonInfo* record,
                                    const char* fileName, std::int32_t kind, char** buffer,
                                    std::int32_t* value, OLD_DB::DataFileHandle* dataFile,
                                    char16_t* errorText) {
  PhysDbError result = 0;
  const bool argumentsAsAgreed = record != nullptr && buffer != nullptr && *buffer != nullptr &&
                                 (*buffer)[0] == '\0' && value != nullptr && *value == 0;
  if (script().enter(OLD_DB::SQLOpenDataFileIfRecognizedVer19Index,
                     {show(fileName), show(kind), show(connection),
                      argumentsAsAgreed ? "as agreed" : "unexpected"},
                     errorText, result))
    return result;
  const ScriptedLegacy::Table* table = fileName ? script().findTable(fileName, kind) : nullptr;
  if (table == nullptr) {
    writeMessage(errorText, u"not recognised");
    return OLD_DB::physDbFailed;
  }
  *dataFile = script().nextDataFile++;
  script().openFiles[*dataFile] = table;
  return 0;
}

PhysDbError OLDDB_CALL closeDataFile(OLD_DB::ConnectionHandle connection,
                                     OLD_DB::DataFileHandle* dataFile, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLCloseDataFileIndex, {show(connection), show(*dataFile)},
                     errorText, result))
    return result;
  script().openFiles.erase(*dataFile);
  return 0;
}

PreQEDataFileInfo* describe(const ScriptedLegacy::Table& table) {
  auto* info = new PreQEDataFileInfo{};
  info->tableType = static_cast<std::int16_t>(table.kind);
  info->name = copyText(table.name);
  info->fieldCount = static_cast<std::int16_t>(table.fields.size());
  info->fields = new PreQEFieldInfo[table.fields.size() + 1]{};
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    info->fields[i].name = copyText(table.fields[i].name);
    info->fields[i].fieldType = table.fields[i].fieldType;
    info->fields[i].size = table.fields[i].size;
  }
  ++script().outstanding;
  return info;
}

PhysDbError fetchInfo(OLD_DB::EntryPointIndex index, OLD_DB::DataFileHandle dataFile,
                      PreQEDataFileInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(index, {show(dataFile)}, errorText, result)) return result;
  auto open = script().openFiles.find(dataFile);
  if (open == script().openFiles.end()) return OLD_DB::physDbInvalidRequest;
  *info = describe(*open->second);
  return 0;
}

PhysDbError OLDDB_CALL fetchDataFileInfo(OLD_DB::DataFileHandle dataFile, std::int32_t,
                                         PreQEDataFileInfo** info, char16_t* errorText) {
  return fetchInfo(OLD_DB::SQLFetchDataFileInfoIndex, dataFile, info, errorText);
}

PhysDbError OLDDB_CALL fetchDataFileInfoVer70(OLD_DB::DataFileHandle dataFile, std::int32_t,
                                              PreQEDataFileInfo** info, PreQEParamArray**,
                                              char16_t* errorText) {
  return fetchInfo(OLD_DB::SQLFetchDataFileInfoVer70Index, dataFile, info, errorText);
}

PhysDbError OLDDB_CALL freeDataFileInfo(PreQEDataFileInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeDataFileInfoIndex, {}, errorText, result)) return result;
  if (*info == nullptr) return 0;
  for (std::int16_t i = 0; i < (*info)->fieldCount; ++i) delete[] (*info)->fields[i].name;
  delete[] (*info)->fields;
  delete[] (*info)->name;
  delete *info;
  *info = nullptr;
  --script().outstanding;
  return 0;
}

// One index, on the first field.
PhysDbError OLDDB_CALL fetchIndexInfo(OLD_DB::DataFileHandle dataFile, PreQEDataFileInfo*,
                                      PreQEIndexInfo** indexInfo, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFetchDataFileIndexInfoIndex, {show(dataFile)}, errorText,
                     result))
    return result;
  auto* info = new PreQEIndexInfo{};
  info->indexCount = 1;
  info->indexes = new PreQEIndexEntry[1]{};
  info->indexes[0].keyFields = new std::int16_t[1]{0};
  *indexInfo = info;
  ++script().outstanding;
  return 0;
}

PhysDbError OLDDB_CALL freeIndexInfo(PreQEIndexInfo** indexInfo, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeDataFileIndexInfoIndex, {}, errorText, result)) return result;
  if (*indexInfo == nullptr) return 0;
  for (std::int16_t i = 0; i < (*indexInfo)->indexCount; ++i)
    delete[] (*indexInfo)->indexes[i].keyFields;
  delete[] (*indexInfo)->indexes;
  delete *indexInfo;
  *indexInfo = nullptr;
  --script().outstanding;
  return 0;
}

const ScriptedRegistration registrations[] = {
    scripted<OLD_DB::SQLOpenDataFileIfRecognizedVer19Index>(openDataFile),
    scripted<OLD_DB::SQLCloseDataFileIndex>(closeDataFile),
    scripted<OLD_DB::SQLFetchDataFileInfoIndex>(fetchDataFileInfo),
    scripted<OLD_DB::SQLFetchDataFileInfoVer70Index>(fetchDataFileInfoVer70),
    scripted<OLD_DB::SQLFreeDataFileInfoIndex>(freeDataFileInfo),
    scripted<OLD_DB::SQLFetchDataFileIndexInfoIndex>(fetchIndexInfo),
    scripted<OLD_DB::SQLFreeDataFileIndexInfoIndex>(freeIndexInfo),
};

}  // namespace
}  // namespace vldb::testing
