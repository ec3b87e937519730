// The scripted library's data files: tables and stored procedures of the
// model opened by their exact name and kind, their data-file information
// (fetched plainly, with the Ver70 parameter array, or with a stored
// procedure's parameter record) and index information, and closing.
//
// Data-file information is laid out as a library of the scripted interface
// version lays it out: field records 36 bytes apart with their third text
// for versions 1.8 and 1.52, 32 bytes apart without it otherwise (the
// strides of the 32-bit build). Every text and record handed out counts in
// `outstanding` until it is given back.

#include <olddb/records.h>

#include <cstring>

#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {

// ---- The model's tables ----

ScriptedLegacy::Tables& ScriptedLegacy::Tables::operator=(std::initializer_list<Table> tables) {
  byName_.clear();
  for (const Table& table : tables) push_back(table);
  return *this;
}

void ScriptedLegacy::Tables::push_back(Table table) {
  std::string name = table.name;
  byName_.insert_or_assign(std::move(name), std::move(table));
}

const ScriptedLegacy::Table* ScriptedLegacy::Tables::find(const std::string& name,
                                                          std::int32_t kind) const {
  auto found = byName_.find(name);
  return found != byName_.end() && found->second.kind == kind ? &found->second : nullptr;
}

const ScriptedLegacy::Table* ScriptedLegacy::findTable(const std::string& name,
                                                        std::int32_t kind) const {
  return tables.find(name, kind);
}

// ---- What is handed out ----

// One data-file information with its field records, laid out with the
// stride it was made with. `info` comes first: the driver gives the block
// back by the address of its information.
struct ScriptedLegacy::DataFileBlock {
  PreQEDataFileInfo info;
  bool compact;
  unsigned char* fieldBytes;

  PreQEFieldInfo* field(std::size_t i) {
    return OLD_DB::fieldInfoAt(reinterpret_cast<PreQEFieldInfo*>(fieldBytes), i, compact);
  }
};

char* ScriptedLegacy::handOut(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  char* copy = new char[text->size() + 1];
  std::memcpy(copy, text->c_str(), text->size() + 1);
  ++outstanding;
  handedOut.texts.insert(copy);
  return copy;
}

void ScriptedLegacy::giveBack(char* text) {
  if (text == nullptr) return;
  handedOut.texts.erase(text);
  delete[] text;
  --outstanding;
}

ScriptedLegacy::HandedOut::~HandedOut() {
  for (DataFileBlock* block : dataFiles) {
    delete[] block->fieldBytes;
    delete block;
  }
  for (PreQETableInfo* record : tableRecords) {
    delete[] record->qualifiers;
    delete record;
  }
  for (char* text : texts) delete[] text;
}

namespace {

using OLD_DB::PhysDbError;

ScriptedLegacy& script() { return ScriptedLegacy::current(); }

void writeMessage(char16_t* errorText, const std::u16string& message) {
  std::copy(message.begin(), message.end(), errorText);
  errorText[message.size()] = u'\0';
}

// Interface versions 1.8 and 1.52 have full field records; all others,
// and a library without a version, compact ones.
bool compactLayout() {
  const auto& version = script().version;
  return !version || version->first != 1 || (version->second != 8 && version->second != 52);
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
  ScriptedLegacy& model = script();
  auto* block = new ScriptedLegacy::DataFileBlock{};
  block->compact = compactLayout();
  const std::size_t count = table.fields.size();
  block->fieldBytes = new unsigned char[count * OLD_DB::fieldInfoStride(block->compact)]{};
  PreQEDataFileInfo& info = block->info;
  info.tableType = table.legacyType.value_or(table.kind == 2 ? 2 : 1);
  info.name = model.handOut(table.ownName);
  info.fieldCount = static_cast<std::int16_t>(count);
  info.fields = table.nullFields ? nullptr : block->field(0);
  for (std::size_t i = 0; i < count; ++i) {
    PreQEFieldInfo* field = block->field(i);
    const ScriptedLegacy::Field& source = table.fields[i];
    field->name = model.handOut(source.name);
    field->fieldType = source.fieldType;
    field->size = source.size;
    field->fieldValue = source.fieldValue;
    if (!block->compact) field->thirdText = model.handOut(source.thirdText);
  }
  ++model.outstanding;
  model.handedOut.dataFiles.insert(block);
  return &info;
}

PhysDbError fetchInfo(OLD_DB::EntryPointIndex index, OLD_DB::DataFileHandle dataFile,
                      PreQEDataFileInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(index, {show(dataFile)}, errorText, result)) return result;
  auto open = script().openFiles.find(dataFile);
  if (open == script().openFiles.end()) return OLD_DB::physDbInvalidRequest;
  *info = script().nullDataFileInfo ? nullptr : describe(*open->second);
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
  ScriptedLegacy& model = script();
  auto* block = reinterpret_cast<ScriptedLegacy::DataFileBlock*>(*info);
  for (std::int16_t i = 0; i < block->info.fieldCount; ++i) {
    model.giveBack(block->field(i)->name);
    if (!block->compact) model.giveBack(block->field(i)->thirdText);
  }
  model.giveBack(block->info.name);
  model.handedOut.dataFiles.erase(block);
  delete[] block->fieldBytes;
  delete block;
  --model.outstanding;
  *info = nullptr;
  return 0;
}

// ---- Stored procedures' information with their parameter record ----

// The parameter records carry no parameters yet; they are counted.
template <class Parameters>
PhysDbError fetchWithParameters(OLD_DB::EntryPointIndex index, OLD_DB::DataFileHandle dataFile,
                                PreQEDataFileInfo** info, Parameters** parameters,
                                char16_t* errorText) {
  PhysDbError result = fetchInfo(index, dataFile, info, errorText);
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

// ---- Index information ----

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

}  // namespace

void registerDataFileEntryPoints() {
  scripted<OLD_DB::SQLOpenDataFileIfRecognizedVer19Index>(openDataFile);
  scripted<OLD_DB::SQLCloseDataFileIndex>(closeDataFile);
  scripted<OLD_DB::SQLFetchDataFileInfoIndex>(fetchDataFileInfo);
  scripted<OLD_DB::SQLFetchDataFileInfoVer70Index>(fetchDataFileInfoVer70);
  scripted<OLD_DB::SQLFreeDataFileInfoIndex>(freeDataFileInfo);
  scripted<OLD_DB::SQLFetchStdProcParamInfoExIndex>(fetchProcedureInfoEx);
  scripted<OLD_DB::SQLFreeStdProcParamInfoExIndex>(freeProcedureInfoEx);
  scripted<OLD_DB::SQLFetchStdProcParamInfoIndex>(fetchProcedureInfo);
  scripted<OLD_DB::SQLFreeStdProcParamInfoIndex>(freeProcedureInfo);
  scripted<OLD_DB::SQLFetchDataFileIndexInfoIndex>(fetchIndexInfo);
  scripted<OLD_DB::SQLFreeDataFileIndexInfoIndex>(freeIndexInfo);
}

}  // namespace vldb::testing
