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
  // Assignment replaces the whole set of tables. `openFiles` keeps pointers to entries found here,
  // so tables must not be replaced while a data file opened on them is still in use.
  byName_.clear();
  for (const Table& table : tables) push_back(table);
  return *this;
}

void ScriptedLegacy::Tables::push_back(Table table) {
  // The name is copied out first because the table, its own name included, is moved into the map
  // in the same call. A second table of the same name takes the place of the first.
  std::string name = table.name;
  byName_.insert_or_assign(std::move(name), std::move(table));
}

const ScriptedLegacy::Table* ScriptedLegacy::Tables::find(const std::string& name,
                                                          std::int32_t kind) const {
  auto found = byName_.find(name);
  // The kind must match as well as the name. As there is one table per name, a table stored with
  // kind 2 is not found when asked for with kind 1.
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
  // Fixed when the block is made, so reading and freeing use the same stride even if the scripted
  // version changes in between.
  bool compact;
  // Raw bytes rather than an array of PreQEFieldInfo, because the distance between records depends
  // on the layout and need not be the size of the struct.
  unsigned char* fieldBytes;

  PreQEFieldInfo* field(std::size_t i) {
    // With the strides of the 32-bit build, record 2 starts at byte 64 in the compact layout and
    // at byte 72 in the full one.
    return OLD_DB::fieldInfoAt(reinterpret_cast<PreQEFieldInfo*>(fieldBytes), i, compact);
  }
};

char* ScriptedLegacy::handOut(const std::optional<std::string>& text) {
  // No text becomes a null pointer and is not counted. An empty text is different: it gets a
  // one-byte buffer holding the terminator and does count.
  if (!text) return nullptr;
  char* copy = new char[text->size() + 1];
  std::memcpy(copy, text->c_str(), text->size() + 1);
  ++outstanding;
  // Noted so that `~HandedOut` can release the text if the driver never gives it back.
  handedOut.texts.insert(copy);
  return copy;
}

void ScriptedLegacy::giveBack(char* text) {
  // Null mirrors the uncounted null from `handOut`, so callers can pass optional texts without a
  // check. Any other pointer must come from `handOut` and be given back once only.
  if (text == nullptr) return;
  handedOut.texts.erase(text);
  delete[] text;
  --outstanding;
}

ScriptedLegacy::HandedOut::~HandedOut() {
  // Releases what was never given back. The texts inside blocks and records are not freed through
  // them, because each is also in `texts` and would then be deleted twice.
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
  // The length is not checked against the buffer, so the caller's must hold the message and its
  // terminator: "not recognised" needs 15 units.
  std::copy(message.begin(), message.end(), errorText);
  errorText[message.size()] = u'\0';
}

// Interface versions 1.8 and 1.52 have full field records; all others,
// and a library without a version, compact ones.
bool compactLayout() {
  const auto& version = script().version;
  // So 1.8 gives false, while 1.9 and 2.52 give true.
  return !version || version->first != 1 || (version->second != 8 && version->second != 52);
}

PhysDbError OLDDB_CALL openDataFile(OLD_DB::ConnectionHandle connection, PreQELogonInfo* record,
                                    const char* fileName, std::int32_t kind, char** buffer,
                                    std::int32_t* value, OLD_DB::DataFileHandle* dataFile,
                                    char16_t* errorText) {
  PhysDbError result = 0;
  // The checks run left to right, so each pointer is tested before it is read. A mismatch does not
  // fail the call; it only shows up as "unexpected" in what is passed to `enter`.
  const bool argumentsAsAgreed = record != nullptr && buffer != nullptr && *buffer != nullptr &&
                                 (*buffer)[0] == '\0' && value != nullptr && *value == 0;
  if (script().enter(OLD_DB::SQLOpenDataFileIfRecognizedVer19Index,
                     {show(fileName), show(kind), show(connection),
                      argumentsAsAgreed ? "as agreed" : "unexpected"},
                     errorText, result))
    return result;
  // An unknown name, a wrong kind and a null name all end in the same failure, with `*dataFile`
  // left unwritten.
  const ScriptedLegacy::Table* table = fileName ? script().findTable(fileName, kind) : nullptr;
  if (table == nullptr) {
    writeMessage(errorText, u"not recognised");
    return OLD_DB::physDbFailed;
  }
  *dataFile = script().nextDataFile++;
  // Each successful open takes a new number from the counter, so opening one table twice gives two
  // handles that are closed separately. The later fetches find the table through this entry.
  script().openFiles[*dataFile] = table;
  return 0;
}

PhysDbError OLDDB_CALL closeDataFile(OLD_DB::ConnectionHandle connection,
                                     OLD_DB::DataFileHandle* dataFile, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLCloseDataFileIndex, {show(connection), show(*dataFile)},
                     errorText, result))
    return result;
  // Erasing a handle that is not open does nothing, and the call still succeeds. Information
  // already fetched stays valid, since closing does not touch the blocks.
  script().openFiles.erase(*dataFile);
  return 0;
}

PreQEDataFileInfo* describe(const ScriptedLegacy::Table& table) {
  ScriptedLegacy& model = script();
  // The braces zero the whole block, so members of the information that are not set below read as
  // zero.
  auto* block = new ScriptedLegacy::DataFileBlock{};
  block->compact = compactLayout();
  const std::size_t count = table.fields.size();
  // Zeroed as well, which leaves fields not filled in below at zero.
  block->fieldBytes = new unsigned char[count * OLD_DB::fieldInfoStride(block->compact)]{};
  PreQEDataFileInfo& info = block->info;
  // A scripted type wins; otherwise kind 2 gives 2 and any other kind gives 1.
  info.tableType = table.legacyType.value_or(table.kind == 2 ? 2 : 1);
  info.name = model.handOut(table.ownName);
  info.fieldCount = static_cast<std::int16_t>(count);
  // With `nullFields` the driver sees a field count but no records. The records are still built
  // and filled, and `freeDataFileInfo` reaches them through the block.
  info.fields = table.nullFields ? nullptr : block->field(0);
  for (std::size_t i = 0; i < count; ++i) {
    PreQEFieldInfo* field = block->field(i);
    const ScriptedLegacy::Field& source = table.fields[i];
    field->name = model.handOut(source.name);
    field->fieldType = source.fieldType;
    field->size = source.size;
    field->fieldValue = source.fieldValue;
    field->alternateSize = source.alternateSize;
    field->keyLength = source.keyLength;
    // The compact record has no room for this member: writing it would land in the next record, or
    // past the buffer for the last one.
    if (!block->compact) field->thirdText = model.handOut(source.thirdText);
  }
  // The block counts once, apart from its texts. A table with its own name and two named fields
  // without third texts adds 3 for texts and 1 here, 4 in all.
  ++model.outstanding;
  // From here on `~HandedOut` releases the block unless `freeDataFileInfo` does so first.
  model.handedOut.dataFiles.insert(block);
  return &info;
}

// The common part of the data-file information fetches, with or without parameters; the index says
// which entry point `enter` is told of.
PhysDbError fetchInfo(OLD_DB::EntryPointIndex index, OLD_DB::DataFileHandle dataFile,
                      PreQEDataFileInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(index, {show(dataFile)}, errorText, result)) return result;
  auto open = script().openFiles.find(dataFile);
  // A handle that was never opened, or is already closed, is refused before `*info` is written.
  if (open == script().openFiles.end()) return OLD_DB::physDbInvalidRequest;
  *info = script().nullDataFileInfo ? nullptr : describe(*open->second);
  // Notes the latest information by handle. A null answer does not replace an address noted
  // earlier.
  if (*info != nullptr) script().fileInformation[dataFile] = *info;
  return 0;
}

PhysDbError OLDDB_CALL fetchDataFileInfo(OLD_DB::DataFileHandle dataFile, std::int32_t,
                                         PreQEDataFileInfo** info, char16_t* errorText) {
  return fetchInfo(OLD_DB::SQLFetchDataFileInfoIndex, dataFile, info, errorText);
}


PhysDbError OLDDB_CALL freeDataFileInfo(PreQEDataFileInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  // When `enter` ends the call, the block stays alive and counted, and the driver's pointer is
  // unchanged.
  if (script().enter(OLD_DB::SQLFreeDataFileInfoIndex, {}, errorText, result)) return result;
  if (*info == nullptr) return 0;
  ScriptedLegacy& model = script();
  auto* block = reinterpret_cast<ScriptedLegacy::DataFileBlock*>(*info);
  // The count is read back from the information the driver held, so it must still be the one set
  // in `describe`.
  for (std::int16_t i = 0; i < block->info.fieldCount; ++i) {
    // The names lie in `fieldBytes`, so they have to be given back before those bytes are deleted.
    model.giveBack(block->field(i)->name);
    if (!block->compact) model.giveBack(block->field(i)->thirdText);
  }
  model.giveBack(block->info.name);
  // Taken out of the set before deletion, so that `~HandedOut` does not meet a dead block.
  model.handedOut.dataFiles.erase(block);
  delete[] block->fieldBytes;
  delete block;
  --model.outstanding;
  *info = nullptr;
  return 0;
}

// ---- Stored procedures' information with their parameter record ----

// The parameter records as laid out, with their texts handed out; each
// record counts once in `outstanding`, its texts each once.
struct PlainParameters {
  // Its address is what the driver receives and also the key under which the record is kept in
  // `handedOut.records`.
  PreQEParamArray array{};
  // Holds the parameters themselves. Values the driver attaches through `pointers` land here,
  // where `received` and `valuesAttached` look for them.
  std::vector<PreQEParam> params;
  // The driver is given an array of pointers rather than the parameters in a row, and this vector
  // owns that array.
  std::vector<PreQEParam*> pointers;
};
struct ExtParameters {
  PreQEExtParamInfo info{};
  std::vector<PreQEExtParam> params;
  std::vector<PreQEExtParam*> pointers;
};

// The model's record behind an address it handed out.
template <class Record>
const Record& recordAt(const void* address) {
  // The caller must name the type the record was made with, as the cast is not checked. An address
  // not in the map makes `at` throw.
  return *static_cast<const Record*>(script().handedOut.records.at(address).get());
}

std::int16_t reportedCount(std::size_t count) {
  const auto& reported = script().reportedParameterCount;
  // Changes only the number the driver is told. With two parameters and a reported count of 5, the
  // pointer array still has two entries.
  return reported ? *reported : static_cast<std::int16_t>(count);
}

// The unnamed second parameter is never read; its type alone lets `fetchWithParameters` choose
// between the two overloads.
PreQEParamArray* describeParameters(const ScriptedLegacy::Table& table, PreQEParamArray*) {
  ScriptedLegacy& model = script();
  auto* record = new PlainParameters;
  for (const ScriptedLegacy::Parameter& source : table.parameters) {
    PreQEParam param{};
    param.sqlType = source.sqlType;
    param.name = model.handOut(source.name);
    param.precision = source.precision;
    param.scale = source.scale;
    param.length = source.length;
    param.fieldType = source.fieldType;
    param.mayHaveNoValue = source.mayHaveNoValue;
    record->params.push_back(param);
  }
  // A second loop is needed because `push_back` may move the parameters to new storage, which
  // would leave pointers taken in the first loop dangling.
  for (PreQEParam& param : record->params) record->pointers.push_back(&param);
  record->array.params = record->pointers.data();
  record->array.count = reportedCount(record->params.size());
  // The shared pointer is made from the whole record, so erasing the entry destroys the parameters
  // and pointers along with the array.
  model.handedOut.records[&record->array] = std::shared_ptr<PlainParameters>(record);
  ++model.outstanding;
  return &record->array;
}

PreQEExtParamInfo* describeParameters(const ScriptedLegacy::Table& table, PreQEExtParamInfo*) {
  ScriptedLegacy& model = script();
  auto* record = new ExtParameters;
  for (const ScriptedLegacy::Parameter& source : table.parameters) {
    PreQEExtParam param{};
    // The size tells the two forms of the record apart: 44 when a second text is filled in below,
    // 40 when it is left null.
    param.size = source.secondText ? 44 : 40;
    // Copies as many bytes as the record's member has, so the source must hold at least that many.
    std::memcpy(param.attributes, source.attributes.data(), sizeof param.attributes);
    param.sqlType = source.sqlType;
    param.name = model.handOut(source.name);
    param.precision = source.precision;
    param.scale = source.scale;
    if (source.secondText) param.secondText = model.handOut(source.secondText);
    record->params.push_back(param);
  }
  // Taken only once the vector is complete, since growing it could move the elements.
  for (PreQEExtParam& param : record->params) record->pointers.push_back(&param);
  record->info.params = record->pointers.data();
  // Despite its name, this member receives the number of parameters, not a size in bytes.
  record->info.m_Size = reportedCount(record->params.size());
  model.handedOut.records[&record->info] = std::shared_ptr<ExtParameters>(record);
  ++model.outstanding;
  return &record->info;
}

// What the driver attached to the records, as the procedure receives it.
std::vector<std::vector<ScriptedLegacy::ReceivedValue>> received(const PreQEParamArray* array) {
  std::vector<std::vector<ScriptedLegacy::ReceivedValue>> values;
  if (array == nullptr) return values;
  // Walks the model's own vector rather than the array the driver holds, so a scripted count does
  // not change how many parameters are read.
  for (const PreQEParam& param : recordAt<PlainParameters>(array).params) {
    ScriptedLegacy::ReceivedValue value;
    // A null value leaves the bytes empty. Otherwise `length` bytes are copied, zero bytes
    // included, so `length` must describe the attached value by now.
    if (param.value != nullptr)
      value.bytes.assign(reinterpret_cast<const char*>(param.value),
                         static_cast<std::size_t>(param.length));
    value.noValue = param.noValue;
    // One value per parameter, wrapped in a list of its own so that the result has the same shape
    // as in the overload below, where a parameter can have several.
    values.push_back({value});
  }
  return values;
}

std::vector<std::vector<ScriptedLegacy::ReceivedValue>> received(const PreQEExtParamInfo* info) {
  std::vector<std::vector<ScriptedLegacy::ReceivedValue>> values;
  if (info == nullptr) return values;
  for (const PreQEExtParam& param : recordAt<ExtParameters>(info).params) {
    std::vector<ScriptedLegacy::ReceivedValue> entries;
    // Here the driver's count decides how many entries are read, so `values` must hold that many
    // valid pointers. A count of 0 gives the parameter an empty list.
    for (std::int16_t i = 0; i < param.valueCount; ++i) {
      const PreQEParamValue& entry = *param.values[i];
      ScriptedLegacy::ReceivedValue value;
      if (entry.value != nullptr)
        value.bytes.assign(reinterpret_cast<const char*>(entry.value), entry.length);
      // Without an upper value `upper` keeps its default, whatever `isRange` says.
      if (entry.upperValue != nullptr)
        value.upper = std::string(reinterpret_cast<const char*>(entry.upperValue),
                                  entry.upperLength);
      value.isRange = entry.isRange;
      value.flags = entry.rangeFlags;
      entries.push_back(value);
    }
    values.push_back(entries);
  }
  return values;
}

bool valuesAttached(const PreQEParamArray* array) {
  for (const PreQEParam& param :
       recordAt<PlainParameters>(array).params)
    if (param.value != nullptr) return true;
  return false;
}

bool valuesAttached(const PreQEExtParamInfo* info) {
  for (const PreQEExtParam& param :
       recordAt<ExtParameters>(info).params)
    if (param.values != nullptr || param.valueCount != 0) return true;
  return false;
}

void giveBackTexts(const PreQEParamArray* array) {
  for (const PreQEParam& param :
       recordAt<PlainParameters>(array).params)
    script().giveBack(param.name);
}

void giveBackTexts(const PreQEExtParamInfo* info) {
  for (const PreQEExtParam& param :
       recordAt<ExtParameters>(info).params) {
    script().giveBack(param.name);
    script().giveBack(param.secondText);
  }
}

template <class Parameters>
PhysDbError fetchWithParameters(OLD_DB::EntryPointIndex index, OLD_DB::DataFileHandle dataFile,
                                PreQEDataFileInfo** info, Parameters** parameters,
                                char16_t* errorText) {
  PhysDbError result = fetchInfo(index, dataFile, info, errorText);
  if (result != 0) return result;
  // `at` cannot throw here, because `fetchInfo` succeeds only for a handle in `openFiles`. When it
  // fails, `*parameters` is not written.
  const ScriptedLegacy::Table& table = *script().openFiles.at(dataFile);
  *parameters = script().nullParameterRecords ? nullptr
                                              : describeParameters(table, *parameters);
  return 0;
}

template <class Parameters>
PhysDbError freeParameters(OLD_DB::EntryPointIndex index, Parameters** parameters,
                           char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(index, {}, errorText, result)) return result;
  if (*parameters == nullptr) return 0;
  ScriptedLegacy& model = script();
  // Looked up before anything reads the record: an address not handed out, or one already given
  // back, is answered with an error here, where `recordAt` would throw.
  auto found = model.handedOut.records.find(*parameters);
  if (found == model.handedOut.records.end()) return OLD_DB::physDbInvalidRequest;
  // What the driver attached stays the driver's: a record given back with
  // it is counted (and what is attached is then lost).
  if (valuesAttached(*parameters)) ++model.valuesLeftAttached;
  // Must come before the erase, which destroys the record holding the text pointers.
  giveBackTexts(*parameters);
  model.handedOut.records.erase(found);
  *parameters = nullptr;
  --model.outstanding;
  return 0;
}

PhysDbError OLDDB_CALL fetchProcedureInfoEx(OLD_DB::DataFileHandle dataFile,
                                            PreQEDataFileInfo** info,
                                            PreQEExtParamInfo** parameters, char16_t* errorText) {
  // The type of `parameters` selects the extended record; the plain pair below takes the other
  // overloads in the same way.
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

// The information with the values of a parameter record applied, which
// the model notes in `receivedValues`.
PhysDbError OLDDB_CALL fetchDataFileInfoVer70(OLD_DB::DataFileHandle dataFile, std::int32_t,
                                              PreQEDataFileInfo** info,
                                              PreQEParamArray** parameters,
                                              char16_t* errorText) {
  PhysDbError result = fetchInfo(OLD_DB::SQLFetchDataFileInfoVer70Index, dataFile, info, errorText);
  // Noted only after a successful fetch, and each one replaces the values of the last. A null
  // pointer, or a null record behind it, leaves an empty list.
  if (result == 0) script().receivedValues = received(parameters ? *parameters : nullptr);
  return result;
}

PhysDbError OLDDB_CALL fetchDataFileInfoVer70Ex(OLD_DB::DataFileHandle dataFile, std::int32_t,
                                                PreQEDataFileInfo** info,
                                                PreQEExtParamInfo** parameters,
                                                char16_t* errorText) {
  PhysDbError result =
      fetchInfo(OLD_DB::SQLFetchDataFileInfoVer70ExIndex, dataFile, info, errorText);
  // Same rule as above, with the extended record and its several values per parameter.
  if (result == 0) script().receivedValues = received(parameters ? *parameters : nullptr);
  return result;
}

// ---- Index information ----

// One index, on the first field.
PhysDbError OLDDB_CALL fetchIndexInfo(OLD_DB::DataFileHandle dataFile, PreQEDataFileInfo*,
                                      PreQEIndexInfo** indexInfo, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFetchDataFileIndexInfoIndex, {show(dataFile)}, errorText,
                     result))
    return result;
  // The model's indexes of the table (scripted_query.cc), or one on the first field.
  std::vector<std::int16_t> firstKeys = {0};
  auto open = script().openFiles.find(dataFile);
  // A handle that is not open is not refused here: it gets the default single index.
  if (open != script().openFiles.end()) {
    auto listed = script().indexes.find(open->second->name);
    if (listed != script().indexes.end()) {
      // Succeeds without writing `*indexInfo`, so the caller's pointer keeps the value it had.
      if (!listed->second) return 0;  // no index information
      firstKeys = *listed->second;
    }
  }
  auto* info = new PreQEIndexInfo{};
  info->indexCount = static_cast<std::int16_t>(firstKeys.size());
  // One entry per listed key, each with its own one-element key array: keys 2 and 0 give two
  // indexes, the first on field 2 and the second on field 0.
  info->indexes = new PreQEIndexEntry[firstKeys.size()]{};
  for (std::size_t i = 0; i < firstKeys.size(); ++i)
    info->indexes[i].keyFields = new std::int16_t[1]{firstKeys[i]};
  info->value = 7;  // the driver sets these two to 0
  info->useIndex = 7;
  *indexInfo = info;
  // The information counts once as a whole, its entries and key arrays included.
  ++script().outstanding;
  return 0;
}

PhysDbError OLDDB_CALL freeIndexInfo(PreQEIndexInfo** indexInfo, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeDataFileIndexInfoIndex, {}, errorText, result)) return result;
  if (*indexInfo == nullptr) return 0;
  // The key arrays hang off the entries, so they are deleted before the entry array, and that
  // before the information.
  for (std::int16_t i = 0; i < (*indexInfo)->indexCount; ++i)
    delete[] (*indexInfo)->indexes[i].keyFields;
  delete[] (*indexInfo)->indexes;
  delete *indexInfo;
  *indexInfo = nullptr;
  --script().outstanding;
  return 0;
}

}  // namespace

// Every fetch is registered together with the call that gives its result back; the index must
// match the one the function, or its shared helper, passes to `enter`.
void registerDataFileEntryPoints() {
  scripted<OLD_DB::SQLOpenDataFileIfRecognizedVer19Index>(openDataFile);
  scripted<OLD_DB::SQLCloseDataFileIndex>(closeDataFile);
  scripted<OLD_DB::SQLFetchDataFileInfoIndex>(fetchDataFileInfo);
  scripted<OLD_DB::SQLFetchDataFileInfoVer70Index>(fetchDataFileInfoVer70);
  scripted<OLD_DB::SQLFreeDataFileInfoIndex>(freeDataFileInfo);
  scripted<OLD_DB::SQLFetchDataFileInfoVer70ExIndex>(fetchDataFileInfoVer70Ex);
  scripted<OLD_DB::SQLFetchStdProcParamInfoExIndex>(fetchProcedureInfoEx);
  scripted<OLD_DB::SQLFreeStdProcParamInfoExIndex>(freeProcedureInfoEx);
  scripted<OLD_DB::SQLFetchStdProcParamInfoIndex>(fetchProcedureInfo);
  scripted<OLD_DB::SQLFreeStdProcParamInfoIndex>(freeProcedureInfo);
  scripted<OLD_DB::SQLFetchDataFileIndexInfoIndex>(fetchIndexInfo);
  scripted<OLD_DB::SQLFreeDataFileIndexInfoIndex>(freeIndexInfo);
}

}  // namespace vldb::testing
