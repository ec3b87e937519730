// The scripted library's catalog: table-name lists with and without
// descriptions, table information by name, and (while a CatalogDataFiles
// lives) data-file information with the field layout of the scripted
// interface version, fetched plainly or with a stored procedure's parameter
// record. Every string and record handed out counts in `outstanding` until
// it is given back.

#include <olddb/records.h>

#include <cstring>
#include <set>

#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {
namespace {

using OLD_DB::PhysDbError;

ScriptedLegacy& script() { return ScriptedLegacy::current(); }

// What is handed out and not yet given back; a test that makes a free fail
// leaves some, released when its CatalogDataFiles ends.
std::set<char*>& liveTexts() {
  static std::set<char*> texts;
  return texts;
}

char* handOut(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  char* copy = new char[text->size() + 1];
  std::memcpy(copy, text->c_str(), text->size() + 1);
  ++script().outstanding;
  liveTexts().insert(copy);
  return copy;
}

void giveBack(char* text) {
  if (text == nullptr) return;
  liveTexts().erase(text);
  delete[] text;
  --script().outstanding;
}

// ---- Table-name lists ----

PhysDbError listNames(OLD_DB::EntryPointIndex index, OLD_DB::ConnectionHandle connection,
                      char** names, char** descriptions, std::int16_t* types,
                      std::int32_t capacity, std::int32_t* count,
                      PreQETableListOptions* options, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(index,
                     {show(connection), show(capacity), show(*count),
                      show(options->selectionValues[0]), show(options->selectionValues[5]),
                      show(options->selectionText1), show(options->selectionText2),
                      show(options->reserved), show(options->hostValue1),
                      show(options->hostValue2)},
                     errorText, result))
    return result;
  const auto& listed = script().listedNames;
  std::int32_t filled = 0;
  for (; filled < capacity && filled < static_cast<std::int32_t>(listed.size()); ++filled) {
    names[filled] = handOut(listed[filled].name);
    if (descriptions != nullptr) descriptions[filled] = handOut(listed[filled].description);
    types[filled] = listed[filled].legacyType;
  }
  *count = script().reportedNameCount ? *script().reportedNameCount : filled;
  return 0;
}

PhysDbError OLDDB_CALL fetchNameList(OLD_DB::ConnectionHandle connection, PreQELogonInfo*,
                                     char** names, std::int16_t* types, std::int32_t capacity,
                                     std::int32_t* count, PreQETableListOptions* options,
                                     char16_t* errorText) {
  return listNames(OLD_DB::SQLFetchTableNameListVer19Index, connection, names, nullptr, types,
                   capacity, count, options, errorText);
}

PhysDbError OLDDB_CALL fetchNameListWithDescriptions(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, char** names, char** descriptions,
    std::int16_t* types, std::int32_t capacity, std::int32_t* count,
    PreQETableListOptions* options, char16_t* errorText) {
  return listNames(OLD_DB::SQLFetchTableNameListWithDescriptionsIndex, connection, names,
                   descriptions, types, capacity, count, options, errorText);
}

PhysDbError OLDDB_CALL freeNameList(char** names, std::int32_t count, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeTableNameListIndex, {show(count)}, errorText, result))
    return result;
  for (std::int32_t i = 0; i < count; ++i) giveBack(names[i]);
  return 0;
}

PhysDbError OLDDB_CALL freeNameListWithDescriptions(char** names, char** descriptions,
                                                    std::int32_t count, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeTableNameListWithDescriptionsIndex, {show(count)}, errorText,
                     result))
    return result;
  for (std::int32_t i = 0; i < count; ++i) {
    giveBack(names[i]);
    giveBack(descriptions[i]);
  }
  return 0;
}

// ---- Table information ----

PhysDbError describeTable(const char* name, PreQETableInfo** info) {
  auto found = name ? script().tableRecords.find(name) : script().tableRecords.end();
  if (found == script().tableRecords.end()) {
    if (!script().nullTableRecords) return OLD_DB::physDbFailed;
    *info = nullptr;
    return 0;
  }
  const ScriptedLegacy::TableRecord& table = found->second;
  auto* record = new PreQETableInfo{};
  record->tableName = handOut(table.tableName);
  record->description = handOut(table.description);
  record->qualifiedName = handOut(table.qualifiedName);
  record->tableType = table.legacyType;
  record->nQualifiers = static_cast<std::int32_t>(table.qualifiers.size());
  record->qualifiers = new char*[table.qualifiers.size() + 1]{};
  for (std::size_t i = 0; i < table.qualifiers.size(); ++i)
    record->qualifiers[i] = handOut(table.qualifiers[i]);
  ++script().outstanding;
  *info = record;
  return 0;
}

PhysDbError OLDDB_CALL getTableInfo(OLD_DB::ConnectionHandle connection, const char* name,
                                    std::int32_t kind, std::int32_t flag, std::int32_t* value,
                                    PreQETableInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLGetTableInfoIndex,
                     {show(name), show(kind), show(flag), show(*value), show(connection)},
                     errorText, result))
    return result;
  return describeTable(name, info);
}

PhysDbError OLDDB_CALL getTableInfoFromFullName(OLD_DB::ConnectionHandle connection,
                                                const char* name, PreQETableInfo** info,
                                                char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLGetTableInfoFromFullTableNameIndex,
                     {show(name), show(connection)}, errorText, result))
    return result;
  return describeTable(name, info);
}

PhysDbError OLDDB_CALL freeTableInfo(PreQETableInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeTableInfoIndex, {}, errorText, result)) return result;
  PreQETableInfo* record = *info;
  if (record == nullptr) return 0;
  giveBack(record->tableName);
  giveBack(record->description);
  giveBack(record->qualifiedName);
  for (std::int32_t i = 0; i < record->nQualifiers; ++i) giveBack(record->qualifiers[i]);
  delete[] record->qualifiers;
  delete record;
  --script().outstanding;
  *info = nullptr;
  return 0;
}

const ScriptedRegistration registrations[] = {
    scripted<OLD_DB::SQLFetchTableNameListVer19Index>(fetchNameList),
    scripted<OLD_DB::SQLFetchTableNameListWithDescriptionsIndex>(fetchNameListWithDescriptions),
    scripted<OLD_DB::SQLFreeTableNameListIndex>(freeNameList),
    scripted<OLD_DB::SQLFreeTableNameListWithDescriptionsIndex>(freeNameListWithDescriptions),
    scripted<OLD_DB::SQLGetTableInfoIndex>(getTableInfo),
    scripted<OLD_DB::SQLGetTableInfoFromFullTableNameIndex>(getTableInfoFromFullName),
    scripted<OLD_DB::SQLFreeTableInfoIndex>(freeTableInfo),
};

// ---- Data-file information with the scripted field layout ----

bool compactLayout() {
  const auto& version = script().version;
  if (!version || version->first != 1) return true;
  return version->second != 8 && version->second != 52;
}

// The record of the open file: its entry in `dataFileRecords`, else one
// made from the model table (its name and kind, its fields).
ScriptedLegacy::DataFileRecord recordOf(const ScriptedLegacy::Table& table) {
  auto found = script().dataFileRecords.find(table.name);
  if (found != script().dataFileRecords.end()) return found->second;
  ScriptedLegacy::DataFileRecord record;
  record.ownName = table.name;
  record.legacyType = static_cast<std::int16_t>(table.kind);
  for (const auto& field : table.fields)
    record.fields.push_back({field.name, field.fieldType, field.size, 0, std::nullopt});
  return record;
}

struct LaidOut {
  PreQEDataFileInfo info;
  bool compact;
  unsigned char* fieldBytes;
};

std::set<LaidOut*>& liveFiles() {
  static std::set<LaidOut*> files;
  return files;
}

PreQEDataFileInfo* describeFile(const ScriptedLegacy::DataFileRecord& record) {
  auto* block = new LaidOut{};
  block->compact = compactLayout();
  const std::size_t stride = OLD_DB::fieldInfoStride(block->compact);
  const std::size_t count = record.fields.size();
  PreQEDataFileInfo& info = block->info;
  info.tableType = record.legacyType;
  info.name = handOut(record.ownName);
  info.fieldCount = static_cast<std::int16_t>(count);
  // One spare full record, so that reading a compact array 36 bytes apart
  // would read garbage rather than outside the block.
  block->fieldBytes = new unsigned char[count * stride + sizeof(PreQEFieldInfo)]{};
  info.fields = record.nullFields ? nullptr : reinterpret_cast<PreQEFieldInfo*>(block->fieldBytes);
  for (std::size_t i = 0; i < count; ++i) {
    auto* field = OLD_DB::fieldInfoAt(reinterpret_cast<PreQEFieldInfo*>(block->fieldBytes), i,
                                      block->compact);
    const auto& source = record.fields[i];
    field->name = handOut(source.name);
    field->fieldType = source.fieldType;
    field->size = source.size;
    field->fieldValue = source.fieldValue;
    if (!block->compact) field->thirdText = handOut(source.thirdText);
  }
  ++script().outstanding;
  liveFiles().insert(block);
  return &block->info;
}

PhysDbError fetchFileInfo(OLD_DB::EntryPointIndex index, OLD_DB::DataFileHandle dataFile,
                          PreQEDataFileInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(index, {show(dataFile)}, errorText, result)) return result;
  auto open = script().openFiles.find(dataFile);
  if (open == script().openFiles.end()) return OLD_DB::physDbInvalidRequest;
  *info = script().nullDataFileInfo ? nullptr : describeFile(recordOf(*open->second));
  return 0;
}

PhysDbError OLDDB_CALL fetchDataFileInfo(OLD_DB::DataFileHandle dataFile, std::int32_t,
                                         PreQEDataFileInfo** info, char16_t* errorText) {
  return fetchFileInfo(OLD_DB::SQLFetchDataFileInfoIndex, dataFile, info, errorText);
}

PhysDbError OLDDB_CALL freeDataFileInfo(PreQEDataFileInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeDataFileInfoIndex, {}, errorText, result)) return result;
  if (*info == nullptr) return 0;
  auto* block = reinterpret_cast<LaidOut*>(*info);  // info is the block's first member
  for (std::int16_t i = 0; i < block->info.fieldCount; ++i) {
    auto* field = OLD_DB::fieldInfoAt(reinterpret_cast<PreQEFieldInfo*>(block->fieldBytes), i,
                                      block->compact);
    giveBack(field->name);
    if (!block->compact) giveBack(field->thirdText);
  }
  giveBack(block->info.name);
  liveFiles().erase(block);
  delete[] block->fieldBytes;
  delete block;
  --script().outstanding;
  *info = nullptr;
  return 0;
}

// The parameter records carry nothing the catalog reads; they are counted.
template <class Parameters>
PhysDbError fetchWithParameters(OLD_DB::EntryPointIndex index, OLD_DB::DataFileHandle dataFile,
                                PreQEDataFileInfo** info, Parameters** parameters,
                                char16_t* errorText) {
  PhysDbError result = fetchFileInfo(index, dataFile, info, errorText);
  if (result != 0) return result;
  *parameters = new Parameters{};
  ++script().outstanding;
  return 0;
}

template <class Parameters>
PhysDbError freeParameters(OLD_DB::EntryPointIndex index, Parameters** parameters,
                           char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(index, {}, errorText, result)) return result;
  if (*parameters == nullptr) return 0;
  delete *parameters;
  *parameters = nullptr;
  --script().outstanding;
  return 0;
}

PhysDbError OLDDB_CALL fetchProcedureInfoEx(OLD_DB::DataFileHandle dataFile,
                                            PreQEDataFileInfo** info,
                                            PreQEExtParamInfo** parameters, char16_t* errorText) {
  return fetchWithParameters(OLD_DB::SQLFetchStdProcParamInfoExIndex, dataFile, info, parameters,
                             errorText);
}

PhysDbError OLDDB_CALL freeProcedureInfoEx(PreQEExtParamInfo** parameters, char16_t* errorText) {
  return freeParameters(OLD_DB::SQLFreeStdProcParamInfoExIndex, parameters, errorText);
}

PhysDbError OLDDB_CALL fetchProcedureInfo(OLD_DB::DataFileHandle dataFile,
                                          PreQEDataFileInfo** info, PreQEParamArray** parameters,
                                          char16_t* errorText) {
  return fetchWithParameters(OLD_DB::SQLFetchStdProcParamInfoIndex, dataFile, info, parameters,
                             errorText);
}

PhysDbError OLDDB_CALL freeProcedureInfo(PreQEParamArray** parameters, char16_t* errorText) {
  return freeParameters(OLD_DB::SQLFreeStdProcParamInfoIndex, parameters, errorText);
}

template <OLD_DB::EntryPointIndex I>
std::pair<OLD_DB::EntryPointIndex, void*> replacement(
    typename OLD_DB::EntryPoint<I>::Proc function) {
  return {I, reinterpret_cast<void*>(function)};
}

}  // namespace

CatalogDataFiles::CatalogDataFiles() {
  const std::pair<OLD_DB::EntryPointIndex, void*> replacements[] = {
      replacement<OLD_DB::SQLFetchDataFileInfoIndex>(fetchDataFileInfo),
      replacement<OLD_DB::SQLFreeDataFileInfoIndex>(freeDataFileInfo),
      replacement<OLD_DB::SQLFetchStdProcParamInfoExIndex>(fetchProcedureInfoEx),
      replacement<OLD_DB::SQLFreeStdProcParamInfoExIndex>(freeProcedureInfoEx),
      replacement<OLD_DB::SQLFetchStdProcParamInfoIndex>(fetchProcedureInfo),
      replacement<OLD_DB::SQLFreeStdProcParamInfoIndex>(freeProcedureInfo),
  };
  for (const auto& [index, function] : replacements) {
    saved_.emplace_back(index, scriptedEntryPoint(index));
    registerScriptedEntryPoint(index, function);
  }
}

CatalogDataFiles::~CatalogDataFiles() {
  for (const auto& [index, function] : saved_) registerScriptedEntryPoint(index, function);
  for (LaidOut* block : liveFiles()) {
    delete[] block->fieldBytes;
    delete block;
  }
  liveFiles().clear();
  for (char* text : liveTexts()) delete[] text;
  liveTexts().clear();
}

}  // namespace vldb::testing
