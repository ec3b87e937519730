// Lookup reading: the choice of the index, the key value and DbUpdateFilter
// (see lookup_reading.h).

#include "driver/lookup_reading.h"

#include <algorithm>
#include <cstring>

#include "driver/driver.h"
#include "driver/export_frame.h"
#include "driver/rowset.h"
#include "driver/selection_conversion.h"
#include "support/fixed_fields.h"

namespace vldb {
namespace {

// A range list made for one look at its last entry.
struct RangeList {
  RangeList() = default;
  // A copy would hold the same `ranges` pointer, and both destructors would then free it.
  RangeList(const RangeList&) = delete;
  RangeList& operator=(const RangeList&) = delete;
  ~RangeList() { freeRangeList(ranges, count); }

  // A null selection succeeds and leaves the list empty; callers learn from lastWithOnePair that
  // there is no condition to use.
  DbError convert(const SelectionNode* selection, const PreQEDll& legacy,
                  std::uint32_t codePage) {
    if (selection == nullptr) return DbError_Success;
    return convertSelection(selection, &ranges, &count,
                            static_cast<std::uint16_t>(legacy.canReadRangeOfValues()), nullptr,
                            codePage);
  }
  // The last entry when it holds exactly one value pair.
  const PreQERangeInfo* lastWithOnePair() const {
    if (ranges == nullptr || count == 0) return nullptr;
    const PreQERangeInfo* last = ranges[count - 1];
    if (last == nullptr || last->condition.valueCount != 1 || last->condition.values == nullptr)
      return nullptr;
    return last;
  }

  PreQERangeInfo** ranges = nullptr;
  std::uint32_t count = 0;
};

bool sameText(const char* a, const char* b) {
  // A null text counts as an empty one, so strcmp gets no null pointer.
  return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// The first key field of index `n` of file 0, or null when the index
// information does not name a field record of the file.
PreQEFieldInfo* firstKeyField(RowsetHandle& rowset, std::int16_t n) {
  const PreQEIndexInfo* index = rowset.indexInfos[0];
  if (n < 0 || n >= index->indexCount) return nullptr;
  const std::int16_t* keyFields = index->indexes[n].keyFields;
  const PreQEDataFileInfo* info = rowset.fileInfos[0];
  // Just the leading key field is looked at, also for an index over several fields. Its number is
  // checked against fieldCount before it serves as a position.
  if (keyFields == nullptr || info == nullptr || info->fields == nullptr || keyFields[0] < 0 ||
      keyFields[0] >= info->fieldCount)
    return nullptr;
  return rowset.fieldInfo(0, static_cast<std::size_t>(keyFields[0]));
}

}  // namespace

// The early returns leave the index information and `lookupKey` untouched. Without a key buffer,
// setLookupKey answers a later selection with an invalid request.
void RowsetHandle::chooseLookupIndex(const SelectionNode* selection, std::uint32_t codePage) {
  RangeList list;
  if (list.convert(selection, legacy(), codePage) != DbError_Success) return;
  const PreQERangeInfo* last = list.lastWithOnePair();
  if (last == nullptr || indexInfos.empty() || indexInfos[0] == nullptr ||
      indexInfos[0]->indexes == nullptr)
    return;
  // One value: both bounds the same value, and records matching it wanted.
  const PreQERangeValue& pair = last->condition.values[0];
  // The pointers are compared, not the values behind them: two bounds stored separately are
  // treated as a range even if their contents are equal.
  if (pair.lower == nullptr || pair.lower != pair.upper || last->condition.include == 0) return;
  if (fileInfos[0] == nullptr || !sameText(last->alias, fileInfos[0]->name)) return;
  PreQEIndexInfo& index = *indexInfos[0];
  // Indexes are tried in ascending order and the first whose leading field has the condition's
  // name is taken.
  for (std::int16_t n = 0; n < index.indexCount; ++n) {
    const PreQEFieldInfo* key = firstKeyField(*this, n);
    if (key == nullptr || !sameText(key->name, last->condition.fieldName)) continue;
    index.useIndex = 1;
    index.lookupIndex = n;
    // The extra byte leaves room for the NUL that setLookupKey puts behind a string key of full
    // length.
    lookupKey.reset(new std::uint8_t[static_cast<std::size_t>(key->alternateSize) + 1]());
    lookupKeyLength = static_cast<std::int16_t>(key->keyLength);
    return;
  }
}

LegacyResult RowsetHandle::setLookupKey(const SelectionNode* selection, std::uint32_t codePage,
                                        LegacyErrorText& text) {
  // State 1 is set before anything can fail, so a refused or missing value leaves the rowset
  // waiting instead of reading with the previous key.
  lookupState = 1;
  if (selection == nullptr) return OLD_DB::physDbSuccess;
  RangeList list;
  // Other conversion failures are not returned here; if they leave no usable last entry, the test
  // below refuses the request.
  if (list.convert(selection, legacy(), codePage) == DbError_OutOfMemory)
    return OLD_DB::physDbOutOfMemory;
  if (sequentialRead == 1) return OLD_DB::physDbNotSupported;
  const PreQERangeInfo* last = list.lastWithOnePair();
  if (last == nullptr || indexInfos.empty() || indexInfos[0] == nullptr ||
      indexInfos[0]->indexes == nullptr)
    return OLD_DB::physDbInvalidRequest;
  PreQEFieldInfo* key = firstKeyField(*this, indexInfos[0]->lookupIndex);
  const PreQERangeValue& pair = last->condition.values[0];
  // One bound is enough here, the lower one first, whereas chooseLookupIndex asks for both to be
  // the same pointer.
  void* source = pair.lower != nullptr ? pair.lower : pair.upper;
  if (key == nullptr || lookupKey == nullptr || source == nullptr)
    return OLD_DB::physDbInvalidRequest;

  // The buffer was allocated from the alternateSize of this same key field, so `size` plus one
  // byte fits in it.
  const std::size_t size = key->alternateSize;
  if (legacy().has(OLD_DB::ConvertTessel2NativeIndex)) {
    const LegacyResult result = legacy().call<OLD_DB::ConvertTessel2NativeIndex>(
        fileHandles[0], source, key->fieldType, static_cast<std::int16_t>(key->size), key,
        lookupKey.get(), text.data());
    if (!result.ok()) return result;
  } else if (key->fieldType == OLD_DB::stringField) {
    char* bytes = reinterpret_cast<char*>(lookupKey.get());
    boundedCopy(bytes, static_cast<const char*>(source), size + 1, codePage);
    bytes[size] = '\0';
  } else {
    const std::size_t valueSize =
        last->condition.valueSize > 0 ? static_cast<std::size_t>(last->condition.valueSize) : 0;
    // The smaller of the two sizes bounds both the read and the write: a value of 8 bytes for a
    // key of 4 copies 4.
    std::memcpy(lookupKey.get(), source, std::min(valueSize, size));
  }
  // The state changes back to 0 after the key bytes are complete, together with the request to
  // restart.
  lookupRestart = 1;
  lookupState = 0;
  return OLD_DB::physDbSuccess;
}

DbError updateFilter(Driver& driver, RowsetHandle* rowset, const SelectionNode* selection,
                     ErrorInfo** error) {
  // This test comes before the frame because the frame needs the rowset's server.
  if (rowset == nullptr) return DbError_InvalidArgument;
  ExportFrame frame(driver, rowset->server, error);
  return frame.finish(rowset->setLookupKey(selection, frame.codePage(), frame.text()));
}

}  // namespace vldb
