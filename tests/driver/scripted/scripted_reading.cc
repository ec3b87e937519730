// The scripted library's readers: the rows of the model's tables read into
// the driver's record buffers as the driver laid them out (the selected
// field records of each file's information, at their record offsets), one
// state per selected field; the computed values of the read information;
// lookup reading by key; memo texts and blob blocks by reference.

#include <olddb/records.h>

#include <algorithm>
#include <cstring>

#include "driver/scripted/scripted_legacy.h"
#include "platform/platform.h"

namespace vldb::testing {
namespace {

using OLD_DB::PhysDbError;

// Answers the record-reading calls from the current ScriptedLegacy model. A reader logs its call
// first, then goes through enter, which can end it with a result of its own, and then finds the
// file's field layout and rows by handle and copies one row out. Sequential reads and lookups move
// the same per-file position in nextRow, so one carries on where the other stopped. The memo calls
// leave rows alone and turn a number into a text or a memory block.
ScriptedLegacy& script() { return ScriptedLegacy::current(); }

// True when no version is set and for every version except 1.8 and 1.52. The answer goes to
// fieldInfoAt along with the field index, so fill and lookupMatching have to agree on it to find
// the same field records.
bool compactRecords() {
  const auto& version = script().version;
  return !version || version->first != 1 || (version->second != 8 && version->second != 52);
}

// Falls back to the alternate size when the size is 0 and adds a byte for a string's NUL: a string
// of size 10 takes 11 bytes, another type with size 0 and alternate 4 takes 4.
std::uint32_t widthOf(std::int16_t fieldType, std::uint16_t size, std::uint16_t alternate) {
  const std::uint32_t bytes = size != 0 ? size : alternate;
  return fieldType == OLD_DB::stringField ? bytes + 1 : bytes;
}

// Writes `value` into `width` bytes at `dest`: at most `width` bytes of it,
// the rest zero.
void store(std::uint8_t* dest, std::uint32_t width, const ScriptedLegacy::Value& value) {
  // Clearing first means a null value leaves zeros instead of the previous row's bytes. A value
  // that fills the width leaves no zero at its end: "abcd" in width 3 becomes "abc" with no NUL.
  std::memset(dest, 0, width);
  if (value) std::memcpy(dest, value->data(), std::min<std::size_t>(value->size(), width));
}

bool allZero(const std::int16_t* states, std::int16_t count) {
  // A caller that passes no states counts as having zeroed them.
  if (states == nullptr) return true;
  for (std::int16_t i = 0; i < count; ++i)
    if (states[i] != 0) return false;
  return true;
}

// Fills the record buffer and states of `file` from `row`.
void fill(const PreQEDataFileInfo& info, const ScriptedLegacy::Row& row, std::uint8_t* buffer,
          std::int16_t* states) {
  const bool compact = compactRecords();
  // States are packed by selected field, while the row and the field records are indexed by
  // position in the file. With fields 0 and 2 selected, row[0] sets states[0] and row[2] sets
  // states[1].
  std::int16_t selected = 0;
  for (std::int16_t j = 0; j < info.fieldCount && info.fields != nullptr; ++j) {
    const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info.fields, j, compact);
    if (field->selected == 0) continue;
    // A row may be shorter than the field list; the fields past its end read as null.
    const ScriptedLegacy::Value value =
        static_cast<std::size_t>(j) < row.size() ? row[j] : ScriptedLegacy::Value();
    // A field that would run past the record is not stored, though its state is still set below.
    // At offset 8 with width 5 it needs a recordLength of at least 13.
    const std::uint32_t width = widthOf(field->fieldType, field->size, field->alternateSize);
    if (buffer != nullptr && field->recordOffset + width <= info.recordLength)
      store(buffer + field->recordOffset, width, value);
    // State 0 means a value is present, 1 means null.
    if (states != nullptr) states[selected] = value ? 0 : 1;
    ++selected;
  }
}

// Records a reader call on `file`, with whether its states came zeroed.
ScriptedLegacy::ReadCall& recordRead(const char* entryPoint, OLD_DB::DataFileHandle file,
                                     const std::int16_t* states) {
  // Logging happens before enter in the readers, so a call that the script makes fail is still in
  // reads. The returned reference is the logged entry itself, which callers go on to complete.
  ScriptedLegacy::ReadCall call;
  call.entryPoint = entryPoint;
  call.file = file;
  auto info = script().fileInformation.find(file);
  // The number of states to check comes from the file's information, so an unknown handle gives
  // false. The check runs over fieldCount entries, not just the selected ones, so a states array
  // must be that long.
  call.statesZeroed = info != script().fileInformation.end() &&
                      allZero(states, info->second->fieldCount);
  script().reads.push_back(call);
  return script().reads.back();
}

// Null means the handle is not open; an open table without rows gives an empty list. Callers can
// so tell a bad request from the end of the data.
const std::vector<ScriptedLegacy::Row>* rowsOf(OLD_DB::DataFileHandle file) {
  auto open = script().openFiles.find(file);
  if (open == script().openFiles.end()) return nullptr;
  auto rows = script().rows.find(open->second->name);
  // Static because its address is returned and must outlive the call.
  static const std::vector<ScriptedLegacy::Row> none;
  return rows != script().rows.end() ? &rows->second : &none;
}

// The next row of `file` into its buffers; found 0 after the last.
PhysDbError readNext(OLD_DB::DataFileHandle file, std::uint8_t* buffer, std::int16_t* states,
                     std::int16_t* found, std::size_t* rowIndex) {
  const std::vector<ScriptedLegacy::Row>* rows = rowsOf(file);
  auto info = script().fileInformation.find(file);
  if (rows == nullptr || info == script().fileInformation.end()) return OLD_DB::physDbInvalidRequest;
  // Held by reference so that the increment below is kept for the next call on this handle.
  std::size_t& next = script().nextRow[file];
  // At the end the position stays put, so repeated reads keep answering found 0. The buffer, the
  // states and rowIndex are left untouched.
  if (next >= rows->size()) {
    *found = 0;
    return 0;
  }
  *rowIndex = next;
  // The increment comes after rowIndex is taken, so the caller gets the index of the row just
  // read, not of the next one.
  fill(*info->second, (*rows)[next++], buffer, states);
  *found = 1;
  return 0;
}

PhysDbError OLDDB_CALL readNextRecord20(OLD_DB::ConnectionHandle connection,
                                        OLD_DB::DataFileHandle dataFile, std::uint8_t* buffer,
                                        std::int16_t* states, std::uint8_t*, std::int16_t*,
                                        std::int16_t* found, std::int32_t* value,
                                        PreQEFieldDescriptor** descriptors,
                                        std::int16_t fieldCount, PreQEReadInfo* readInfo,
                                        char16_t* errorText) {
  ScriptedLegacy::ReadCall& call = recordRead("SQLReadNextRecurringRecord20", dataFile, states);
  // The log shows -1 when no read information was passed, which keeps that apart from a lastFile
  // of 0.
  call.lastFile = readInfo != nullptr ? readInfo->lastFile : -1;
  call.fieldCount = fieldCount;
  call.descriptors = descriptors != nullptr;
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLReadNextRecurringRecord20Index,
                     {show(connection), show(dataFile), show(value ? *value : -1)}, errorText,
                     result))
    return result;
  std::size_t row = 0;
  result = readNext(dataFile, buffer, states, found, &row);
  // Computed values are written only after a row was found, and only when lastFile is set and
  // there is a place to put them. Otherwise the plain record is the whole answer.
  if (result != 0 || *found == 0 || readInfo == nullptr || readInfo->lastFile == 0 ||
      descriptors == nullptr || readInfo->computedValues == nullptr)
    return result;
  // The computed values, each at its descriptor's offset.
  const ScriptedLegacy::Row none;
  // Computed rows are matched by position with the file's rows; a missing one makes its computed
  // values null.
  const ScriptedLegacy::Row& values = row < script().computedRows.size() ? script().computedRows[row] : none;
  // Counts computed descriptors only, and indexes both the values and computedStates. If
  // descriptors 0 and 2 of three are computed, they take values[0] and values[1].
  std::size_t c = 0;
  for (std::int16_t k = 0; k < fieldCount; ++k) {
    const PreQEFieldDescriptor* descriptor = descriptors[k];
    if (descriptor == nullptr || (descriptor->aggregateCode == 0 && descriptor->isExpression == 0))
      continue;
    const ScriptedLegacy::Value value = c < values.size() ? values[c] : ScriptedLegacy::Value();
    // A descriptor's size already counts a string's NUL.
    store(readInfo->computedValues + descriptor->computedOffset,
          descriptor->valueSize != 0 ? descriptor->valueSize : descriptor->alternateSize, value);
    if (readInfo->computedStates != nullptr) readInfo->computedStates[c] = value ? 0 : 1;
    ++c;
  }
  return 0;
}

PhysDbError OLDDB_CALL readNextRecord(OLD_DB::ConnectionHandle connection,
                                      OLD_DB::DataFileHandle dataFile, std::uint8_t* buffer,
                                      std::int16_t* states, std::uint8_t*, std::int16_t*,
                                      std::int16_t* found, std::int32_t* value,
                                      char16_t* errorText) {
  recordRead("SQLReadNextRecurringRecord", dataFile, states);
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLReadNextRecurringRecordIndex,
                     {show(connection), show(dataFile), show(value ? *value : -1)}, errorText,
                     result))
    return result;
  // readNext needs somewhere to put the index, but without computed values nothing here uses it.
  std::size_t row = 0;
  return readNext(dataFile, buffer, states, found, &row);
}

// The next row from the current position whose lookup field holds the key;
// a restart starts again from the first row.
PhysDbError OLDDB_CALL lookupMatching(OLD_DB::ConnectionHandle connection,
                                      OLD_DB::DataFileHandle dataFile, std::uint8_t* key,
                                      std::int16_t* lookupState, std::int16_t keyLength,
                                      std::int16_t restart, std::uint8_t* buffer,
                                      std::int16_t* states, std::uint8_t*, std::int16_t*,
                                      std::int16_t* found, char16_t* errorText) {
  ScriptedLegacy& model = script();
  auto info = model.fileInformation.find(dataFile);
  auto open = model.openFiles.find(dataFile);
  ScriptedLegacy::ReadCall& call =
      recordRead("SQLLookupMatchingRecurringRecord", dataFile, states);
  call.lookupState = lookupState != nullptr ? *lookupState : -1;
  call.keyLength = keyLength;
  call.restart = restart;
  // Field 0 is the key when the table has no lookup field listed.
  int keyField = 0;
  std::uint32_t keyWidth = 0;
  std::int16_t keyType = 0;
  if (open != model.openFiles.end()) {
    auto listed = model.lookupFields.find(open->second->name);
    if (listed != model.lookupFields.end()) keyField = listed->second;
  }
  if (info != model.fileInformation.end() && keyField < info->second->fieldCount) {
    const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info->second->fields, keyField, compactRecords());
    keyType = field->fieldType;
    // Unlike widthOf, this leaves out the string's NUL, because the width limits the key's own
    // characters.
    keyWidth = field->size != 0 ? field->size : field->alternateSize;
  }
  // A string key ends at its first NUL or at the key width; other types take the full width, zero
  // bytes included. The key is logged before enter, so a scripted failure still shows it.
  if (key != nullptr)
    call.key = keyType == OLD_DB::stringField
                   ? std::string(reinterpret_cast<const char*>(key),
                                 strnlen(reinterpret_cast<const char*>(key), keyWidth))
                   : std::string(reinterpret_cast<const char*>(key), keyWidth);
  PhysDbError result = 0;
  if (model.enter(OLD_DB::SQLLookupMatchingRecurringRecordIndex,
                  {show(connection), show(dataFile), show(keyLength), show(restart)}, errorText,
                  result))
    return result;
  const std::vector<ScriptedLegacy::Row>* rows = rowsOf(dataFile);
  if (rows == nullptr || info == model.fileInformation.end()) return OLD_DB::physDbInvalidRequest;
  std::size_t& next = model.nextRow[dataFile];
  if (restart != 0) next = 0;
  // Moves the shared position itself, so rows passed over are not seen again without a restart.
  // With keys A, B, A, looking up A finds row 0, then row 2, then nothing, and a sequential read
  // after that is at the end too.
  for (; next < rows->size(); ++next) {
    const ScriptedLegacy::Row& row = (*rows)[next];
    // A null or absent key field matches no key, not even an empty one.
    if (static_cast<std::size_t>(keyField) >= row.size() || !row[keyField]) continue;
    std::string stored = *row[keyField];
    // The stored value is brought to the key's width before comparing: two bytes against a key of
    // four gain two zero bytes, and a longer value is cut.
    if (keyType != OLD_DB::stringField) stored.resize(keyWidth, '\0');
    if (stored != call.key) continue;
    fill(*info->second, row, buffer, states);
    // Returning skips the loop's own increment, so without this the next call would find the same
    // row again.
    ++next;
    *found = 1;
    return 0;
  }
  *found = 0;
  return 0;
}

PhysDbError OLDDB_CALL fetchMemo(OLD_DB::DataFileHandle dataFile, std::uint8_t* reference,
                                 char** text, char16_t* errorText) {
  std::int32_t number = 0;
  // Copied bytewise because a reference inside a record buffer need not be aligned. A null
  // reference gives number 0.
  if (reference != nullptr) std::memcpy(&number, reference, sizeof number);
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFetchPersistentMemoFieldIndex,
                     {show(dataFile), show(number), show(text && *text == nullptr ? 0 : 1)},
                     errorText, result))
    return result;
  // Blobs are tried before memos, so a number present in both yields the blob. The caller receives
  // the block's handle, not a locked pointer, in place of a text.
  auto blob = script().blobs.find(number);
  if (blob != script().blobs.end()) {
    platform::GlobalHandle block = platform::globalAlloc(0, blob->second.size());
    if (block == nullptr) return OLD_DB::physDbOutOfMemory;
    std::memcpy(platform::globalLock(block), blob->second.data(), blob->second.size());
    platform::globalUnlock(block);
    *text = static_cast<char*>(block);
    return 0;
  }
  auto memo = script().memos.find(number);
  // An unknown number still succeeds and leaves *text as the caller set it.
  if (memo != script().memos.end()) *text = script().handOut(memo->second);
  return 0;
}

PhysDbError OLDDB_CALL freeMemo(OLD_DB::DataFileHandle dataFile, char** text,
                                char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreePersistentMemoFieldIndex, {show(dataFile)}, errorText,
                     result))
    return result;
  if (text == nullptr) return 0;
  // Returns a text that fetchMemo got from handOut; clearing the pointer afterwards keeps the
  // caller from using it again.
  script().giveBack(*text);
  *text = nullptr;
  return 0;
}

}  // namespace

// Binds the readers to the same indexes that they pass to enter.
void registerReadingEntryPoints() {
  scripted<OLD_DB::SQLReadNextRecurringRecord20Index>(&readNextRecord20);
  scripted<OLD_DB::SQLReadNextRecurringRecordIndex>(&readNextRecord);
  scripted<OLD_DB::SQLLookupMatchingRecurringRecordIndex>(&lookupMatching);
  scripted<OLD_DB::SQLFetchPersistentMemoFieldIndex>(&fetchMemo);
  scripted<OLD_DB::SQLFreePersistentMemoFieldIndex>(&freeMemo);
}

}  // namespace vldb::testing
