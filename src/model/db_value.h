// Operations on DbValue, DbRange and DbValueList (records in
// <vldb/values.h>), and the type-driven helpers that duplicate, free and
// write the data of one value.
//
// Every record and every piece of data is allocated from the host allocator
// (support/host_memory.h), so that whatever reaches the host is given back
// through the driver. A value owns what its `data` points at; copies are deep.
// Failed allocations leave members null, as each operation states; nothing
// throws. Unrecognised kinds and types are recorded as assertions (sources
// "dbvalue" and "dbdllcommon") and otherwise ignored.

#ifndef VLDB_MODEL_DB_VALUE_H_
#define VLDB_MODEL_DB_VALUE_H_

#include <cstdint>
#include <string>

#include <vldb/values.h>

#include "platform/platform.h"

namespace vldb {

// ---- DbValue ----------------------------------------------------------------

// Size 16, kind none, `valueType`, no data.
void constructValue(DbValue* value, std::uint32_t valueType);
// The same in a new record; null when memory is short.
DbValue* createValue(std::uint32_t valueType);
// A new record holding a deep copy of `source` (may be null: an empty value
// of type 255); null when the record cannot be allocated.
DbValue* createValueCopy(const DbValue* source);
// clearValue, then frees the record. Null does nothing.
void destroyValue(DbValue* value);

// Frees what the value holds: kind none and data null; the type stays.
void clearValue(DbValue* value);

// Replaces the content by `data` of `valueType`: duplicated when `copy` is
// non-zero, otherwise taken over (it must then come from the host allocator,
// as duplicateData would make it). Kind single when the data is not null.
void setData(DbValue* value, std::uint32_t valueType, void* data, std::uint16_t copy);

// Makes `value` a deep copy of `source` (null: empty). 0; 10 when a range or
// list record cannot be allocated (the value is left empty); 11 for an
// unrecognised kind.
DbError copyFrom(DbValue* value, const DbValue* source);

// The value as text: a string value's own text, the text form of any other
// single value (value_conversion.h), empty for every other kind.
std::u16string toText(const DbValue& value);

bool hasValue(const DbValue& value);
bool hasRangeValue(const DbValue& value);
bool hasMultipleValues(const DbValue& value);

// ---- DbRange and DbValueList -------------------------------------------------

// A new range whose bounds are copies of `lower` and `upper`; a null bound
// becomes an empty value of `valueType`. Null when the record cannot be
// allocated.
DbRange* createRange(std::uint32_t valueType, const DbValue* lower,
                     std::uint16_t startFlag, const DbValue* upper,
                     std::uint16_t endFlag);
// Destroys both bounds and frees the record. Null does nothing.
void destroyRange(DbRange* range);
bool hasLowerBound(const DbRange& range);
bool hasUpperBound(const DbRange& range);

// Destroys every value and the array, then frees the record. Null does
// nothing.
void destroyValueList(DbValueList* list);

// ---- Data of one value ----------------------------------------------------

// Bytes of the data of a fixed-size type; 0 for the others (text, unknown).
std::uint32_t fixedValueSize(std::uint32_t valueType);
// A new copy of the data, or null (null data, no memory, unknown type). A
// blob gets a new global block; an interface pointer gets a new reference.
void* duplicateData(const void* data, std::uint32_t valueType);
// Frees data made by duplicateData (gives back a blob's block and an
// interface's reference). Null does nothing.
void freeData(void* data, std::uint32_t valueType);
// Writes the data into a caller's buffer of `destSize` bytes: fixed-size
// data whole, text cut to fit with its NUL, a blob as a new block, an
// interface pointer with a new reference.
void writeData(const void* data, void* dest, std::uint32_t destSize,
               std::uint32_t valueType);
// A new movable block with the same bytes; null for a null or empty block or
// when memory is short.
platform::GlobalHandle copyGlobalBlock(platform::GlobalHandle block);

}  // namespace vldb

#endif  // VLDB_MODEL_DB_VALUE_H_
