// DbValue, DbRange and DbValueList, and the data of one value (see
// db_value.h).
//
// The kind of a value says what its data pointer owns; clearValue is the one
// place that frees by kind and copyFrom the one place that copies by kind.
// The data helpers (duplicateData, freeData, writeData) are the one place
// that knows how each value type owns its bytes: blobs own a global-memory
// block behind a slot, interface values one reference on their object. The
// field and parameter records of references are copied and freed by the
// host-record code, the one place that knows their members.

#include "model/db_value.h"

#include <algorithm>
#include <cstring>

#include "model/host_records.h"
#include "model/strings.h"
#include "model/value_conversion.h"
#include "support/host_memory.h"
#include "support/logging.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// Implements a tagged value whose kind says which record its data points to and whose type says
// how single data is stored. Copying and freeing are recursive: a range or list holds further
// values, which go back through createValueCopy and destroyValue until single data reaches
// duplicateData or freeData. Kind, type and data must therefore change together, and old content
// has to be released while its kind and type are still in place. Allocation failures show up as
// nulls or codes, and unknown kinds or types are recorded as assertions.
constexpr const char* kValueSource = "dbvalue";
constexpr const char* kDataSource = "dbdllcommon";

// The flags of every block the driver makes: movable, zero-initialised and
// shareable between processes.
constexpr std::uint32_t kBlockFlags =
    platform::kGlobalMovable | platform::kGlobalZeroInit | platform::kGlobalShare;

// Types whose data is a plain block of fixedValueSize bytes.
bool isPlainData(std::uint32_t type) {
  // The comparisons rely on the numeric order of the type constants. A type added inside either
  // range is treated as plain bytes and so needs a size in fixedValueSize, or its copies would be
  // zero bytes long.
  return type <= timeValue || (type >= dateTimeValue && type <= int64uValue) ||
         type == opaqueValue;
}

bool isText(std::uint32_t type) { return type == stringValue || type == memoValue; }

// The slot is host memory that holds a handle. Copying the bytes out avoids assuming its alignment
// or static type.
platform::GlobalHandle slotHandle(const void* slot) {
  platform::GlobalHandle handle;
  std::memcpy(&handle, slot, sizeof handle);
  return handle;
}

DbUnknown* slotObject(const void* slot) {
  DbUnknown* object;
  std::memcpy(&object, slot, sizeof object);
  return object;
}

void addReference(DbUnknown* object) {
  if (object != nullptr) object->methods->addRef(object);
}

void* copyBytes(const void* data, std::size_t bytes) {
  void* copy = hostAlloc(bytes);
  if (copy != nullptr) std::memcpy(copy, data, bytes);
  return copy;
}

// Records the problem and nothing more: the range keeps the bound. A null bound, left by a failed
// allocation, is reported in the same way as a nested range or list.
void recordBadBound(const DbValue* bound, const char* expression) {
  if (bound == nullptr || hasRangeValue(*bound) || hasMultipleValues(*bound)) {
    VLDB_RECORD_ASSERTION(kValueSource, expression);
  }
}

// Expects a value that is already cleared. The new list is attached at the very end, so an early
// return leaves the value with kind none.
DbError copyList(DbValue* value, const DbValueList& source) {
  auto* list = static_cast<DbValueList*>(hostAlloc(sizeof(DbValueList)));
  if (list == nullptr) return DbError_OutOfMemory;
  list->size = sizeof(DbValueList);
  list->count = source.count;
  list->values = nullptr;
  if (source.count != 0) {
    list->values = hostAllocArray<DbValue*>(source.count);
    if (list->values == nullptr) {
      hostFree(list);
      return DbError_OutOfMemory;
    }
    for (std::uint32_t i = 0; i < source.count; ++i) {
      // A missing source array or entry becomes an empty value of the unset type, so the copy
      // keeps its count and positions: a list of 3 with a null in the middle still has 3 entries.
      list->values[i] = createValueCopy(source.values != nullptr ? source.values[i] : nullptr);
    }
  }
  value->data = list;
  value->kind = kindMultiple;
  return DbError_Success;
}

}  // namespace

// ---- DbValue ----------------------------------------------------------------

void constructValue(DbValue* value, std::uint32_t valueType) {
  // Overwrites the fields without freeing anything, so it is meant for raw memory. A value in use
  // goes through clearValue.
  value->size = sizeof(DbValue);
  value->kind = kindNone;
  value->valueType = valueType;
  value->data = nullptr;
}

DbValue* createValue(std::uint32_t valueType) {
  auto* value = static_cast<DbValue*>(hostAlloc(sizeof(DbValue)));
  if (value != nullptr) constructValue(value, valueType);
  return value;
}

DbValue* createValueCopy(const DbValue* source) {
  DbValue* value = createValue(notSetValue);
  // The code from copyFrom is not passed on: if an inner range or list cannot be allocated, the
  // caller gets a value of kind none.
  if (value != nullptr) copyFrom(value, source);
  return value;
}

void destroyValue(DbValue* value) {
  if (value == nullptr) return;
  clearValue(value);
  hostFree(value);
}

void clearValue(DbValue* value) {
  // The kind picks the cast and the valueType picks how single data is freed, so both must still
  // describe the old data at this point.
  void* data = value->data;
  switch (value->kind) {
    case kindNone:
      // With kind none there is no telling what the pointer owns, so it is recorded and not freed.
      if (data != nullptr) VLDB_RECORD_ASSERTION(kValueSource, "value == NULL");
      break;
    case kindSingle: freeData(data, value->valueType); break;
    case kindRange: destroyRange(static_cast<DbRange*>(data)); break;
    case kindMultiple: destroyValueList(static_cast<DbValueList*>(data)); break;
    case kindField: freeRecord(static_cast<FieldInfo*>(data)); break;
    case kindParameter: freeRecord(static_cast<ParameterInfo*>(data)); break;
    default: VLDB_RECORD_ASSERTION(kValueSource, "FALSE"); break;
  }
  value->kind = kindNone;
  value->data = nullptr;
}

void setData(DbValue* value, std::uint32_t valueType, void* data, std::uint16_t copy) {
  // Must come before the type changes. If a blob value is set to an int32, clearing later would
  // free the slot as plain bytes and lose the global block. It also means data must not point into
  // this value's own content.
  clearValue(value);
  value->valueType = valueType;
  if (copy != 0) data = duplicateData(data, valueType);
  value->data = data;
  // A failed duplication ends here too: the value has the new type but kind none.
  value->kind = data != nullptr ? kindSingle : kindNone;
}

DbError copyFrom(DbValue* value, const DbValue* source) {
  // The source must be a different record, since clearing would empty it before it is read.
  clearValue(value);
  if (source == nullptr) return DbError_Success;
  value->valueType = source->valueType;
  switch (source->kind) {
    case kindNone: return DbError_Success;
    case kindSingle:
      value->data = duplicateData(source->data, source->valueType);
      // The kind is set even if the duplicate is null, so kind single alone does not prove that
      // there is data. hasValue checks both.
      value->kind = kindSingle;
      return DbError_Success;
    case kindRange: {
      if (source->data != nullptr) {
        const auto* range = static_cast<const DbRange*>(source->data);
        value->data = createRange(value->valueType, range->startValue, range->startFlag,
                                  range->endValue, range->endFlag);
        // Returns before the kind is set, which leaves the value empty and not a range without a
        // record.
        if (value->data == nullptr) return DbError_OutOfMemory;
      }
      value->kind = kindRange;
      return DbError_Success;
    }
    case kindMultiple:
      if (source->data == nullptr) {
        value->kind = kindMultiple;
        return DbError_Success;
      }
      return copyList(value, *static_cast<const DbValueList*>(source->data));
    case kindField:
      if (source->data != nullptr) {
        // If the record copy fails, data stays null while the kind still says field; the parameter
        // case below works alike.
        value->data = createFieldInfoCopy(static_cast<const FieldInfo*>(source->data));
      }
      value->kind = kindField;
      return DbError_Success;
    case kindParameter:
      if (source->data != nullptr) {
        value->data = createParameterInfoCopy(static_cast<const ParameterInfo*>(source->data));
      }
      value->kind = kindParameter;
      return DbError_Success;
    default: VLDB_RECORD_ASSERTION(kValueSource, "FALSE"); return DbError_GeneralFailure;
  }
}

std::u16string toText(const DbValue& value) {
  if (value.kind != kindSingle || value.data == nullptr) return u"";
  // A text is its own text form (the conversion would only duplicate it).
  if (value.valueType == stringValue || value.valueType == memoValue) {
    return wideString(static_cast<const char16_t*>(value.data));
  }
  void* text = nullptr;
  if (convertToNewBuffer(value.data, value.valueType, 0, &text, stringValue) != kConversionOk) {
    return u"";
  }
  std::u16string result = wideString(static_cast<const char16_t*>(text));
  // The converted text belongs to this function. It is freed after the copy into result, under the
  // type it was converted to and not value.valueType.
  freeData(text, stringValue);
  return result;
}

// Tests for a record, not for content: a list with count 0 has a value because its record exists,
// while a single value with null data has none.
bool hasValue(const DbValue& value) { return value.kind != kindNone && value.data != nullptr; }
bool hasRangeValue(const DbValue& value) { return value.kind == kindRange; }
bool hasMultipleValues(const DbValue& value) { return value.kind == kindMultiple; }

// ---- DbRange and DbValueList -------------------------------------------------

DbRange* createRange(std::uint32_t valueType, const DbValue* lower, std::uint16_t startFlag,
                     const DbValue* upper, std::uint16_t endFlag) {
  auto* range = static_cast<DbRange*>(hostAlloc(sizeof(DbRange)));
  if (range == nullptr) return nullptr;
  range->size = sizeof(DbRange);
  // A missing bound is stored as an empty value, so a null pointer here means that allocation
  // failed and not that the range is open.
  range->startValue = lower != nullptr ? createValueCopy(lower) : createValue(valueType);
  range->startFlag = startFlag;
  range->endValue = upper != nullptr ? createValueCopy(upper) : createValue(valueType);
  range->endFlag = endFlag;
  range->reserved = 0;
  recordBadBound(range->startValue,
                 "startValue != NULL && !startValue->hasRangeValue () && "
                 "!startValue->hasMultipleValues ()");
  recordBadBound(range->endValue,
                 "endValue != NULL && !endValue->hasRangeValue () && "
                 "!endValue->hasMultipleValues ()");
  return range;
}

void destroyRange(DbRange* range) {
  if (range == nullptr) return;
  destroyValue(range->startValue);
  destroyValue(range->endValue);
  hostFree(range);
}

bool hasLowerBound(const DbRange& range) {
  // An open side is a null or an empty value. For a range made from a null lower and an upper of
  // 10, this is false and hasUpperBound is true.
  return range.startValue != nullptr && hasValue(*range.startValue);
}

bool hasUpperBound(const DbRange& range) {
  return range.endValue != nullptr && hasValue(*range.endValue);
}

void destroyValueList(DbValueList* list) {
  if (list == nullptr) return;
  if (list->values != nullptr) {
    // Entries can be null after a short allocation in copyList; destroyValue skips those.
    for (std::uint32_t i = 0; i < list->count; ++i) destroyValue(list->values[i]);
  }
  hostFree(list->values);
  hostFree(list);
}

// ---- Data of one value ----------------------------------------------------

std::uint32_t fixedValueSize(std::uint32_t valueType) {
  switch (valueType) {
    case int8sValue:
    case int8uValue: return 1;
    case int16sValue:
    case int16uValue:
    case booleanValue: return 2;
    case int32sValue:
    case int32uValue:
    case opaqueValue: return 4;
    case numberValue:
    case currencyValue:
    case int64sValue:
    case int64uValue: return 8;
    case dateValue:
    case timeValue:
    case dateTimeValue: return sizeof(DbDateTime);
    case decimalValue: return sizeof(DbDecimal);
    // This is the size of the handle in the slot, not of the blob's bytes. Likewise an interface
    // value counts as one pointer.
    case blobValue: return sizeof(platform::GlobalHandle);
    case interfaceValue: return sizeof(DbUnknown*);
    default: VLDB_RECORD_ASSERTION(kDataSource, "false"); return 0;
  }
}

void* duplicateData(const void* data, std::uint32_t valueType) {
  if (data == nullptr) return nullptr;
  if (isPlainData(valueType)) return copyBytes(data, fixedValueSize(valueType));
  if (isText(valueType)) return duplicateWide(static_cast<const char16_t*>(data));
  if (valueType == blobValue) {
    // An empty block yields null here, so an empty blob duplicates to null data.
    platform::GlobalHandle block = copyGlobalBlock(slotHandle(data));
    if (block == nullptr) return nullptr;
    void* slot = copyBytes(&block, sizeof block);
    if (slot == nullptr) platform::globalFree(block);  // not to leak the new block
    return slot;
  }
  if (valueType == interfaceValue) {
    void* slot = copyBytes(data, sizeof(DbUnknown*));
    // The reference is taken once the slot exists. Taken earlier, it would have no owner if the
    // allocation failed.
    if (slot != nullptr) addReference(slotObject(data));
    return slot;
  }
  VLDB_RECORD_ASSERTION(kDataSource, "false");
  return nullptr;
}

void freeData(void* data, std::uint32_t valueType) {
  if (data == nullptr) return;
  // Opaque data is recorded as unexpected but still counts as plain, so the next branch frees it.
  if (valueType == opaqueValue) VLDB_RECORD_ASSERTION(kDataSource, "false");
  if (isPlainData(valueType) || isText(valueType)) {
    hostFree(data);
  } else if (valueType == blobValue) {
    // The handle is read from the slot, so the block has to go before the slot does.
    platform::globalFree(slotHandle(data));
    hostFree(data);
  } else if (valueType == interfaceValue) {
    DbUnknown* object = slotObject(data);
    if (object != nullptr) object->methods->release(object);
    hostFree(data);
  } else {
    VLDB_RECORD_ASSERTION(kDataSource, "false");
  }
}

void writeData(const void* data, void* dest, std::uint32_t destSize, std::uint32_t valueType) {
  if (data == nullptr || dest == nullptr) {
    VLDB_RECORD_ASSERTION(kDataSource, "false");
    return;
  }
  if (isText(valueType)) {
    // Below 2 bytes there is no room for the terminator, and destSize / 2 - 1 would wrap around to
    // a huge unsigned number.
    if (destSize < sizeof(char16_t)) return;
    const std::u16string_view text = wideView(static_cast<const char16_t*>(data));
    // One unit is kept for the NUL. With 10 bytes and a text of 7 units, 10 / 2 - 1 gives 4, so 4
    // units are copied and the NUL goes to index 4.
    const std::size_t units = std::min<std::size_t>(text.size(), destSize / 2 - 1);
    std::memcpy(dest, text.data(), units * sizeof(char16_t));
    static_cast<char16_t*>(dest)[units] = u'\0';
    return;
  }
  const bool known = isPlainData(valueType) || valueType == blobValue || valueType == interfaceValue;
  // A destination too small for the value is not written at all.
  if (!known || destSize < fixedValueSize(valueType)) {
    VLDB_RECORD_ASSERTION(kDataSource, "false");
    return;
  }
  if (valueType == blobValue) {
    // The caller gets its own block to free. If the copy fails or the block is empty, a null
    // handle is written.
    const platform::GlobalHandle block = copyGlobalBlock(slotHandle(data));
    std::memcpy(dest, &block, sizeof block);
    return;
  }
  std::memcpy(dest, data, fixedValueSize(valueType));
  // The caller's buffer now holds a second pointer to the object, so it needs a reference of its
  // own to release.
  if (valueType == interfaceValue) addReference(slotObject(data));
}

platform::GlobalHandle copyGlobalBlock(platform::GlobalHandle block) {
  if (block == nullptr) return nullptr;
  const void* bytes = platform::globalLock(block);
  if (bytes == nullptr) return nullptr;
  const std::size_t size = platform::globalSize(block);
  platform::GlobalHandle copy = nullptr;
  if (size > 0) {
    copy = platform::globalAlloc(kBlockFlags, size);
    void* target = copy != nullptr ? platform::globalLock(copy) : nullptr;
    // A block that cannot be locked cannot be filled, so it is freed and null is returned in place
    // of a zeroed copy.
    if (target != nullptr) {
      std::memcpy(target, bytes, size);
      platform::globalUnlock(copy);
    } else if (copy != nullptr) {
      platform::globalFree(copy);
      copy = nullptr;
    }
  }
  // Reached on each path after the successful lock of the source, including a size of 0 and a
  // failed copy, so the lock count stays balanced.
  platform::globalUnlock(block);
  return copy;
}

}  // namespace vldb
