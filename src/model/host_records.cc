// Host records: construction values, copies by the source's record size,
// frees, and the pointer lists they travel in (see host_records.h).

#include "model/host_records.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "model/db_value.h"
#include "model/property_collection.h"
#include "model/strings.h"
#include "support/logging.h"

namespace vldb {
namespace {

// Whether a record of `size` bytes holds the member that ends at `end`.
constexpr bool reaches(std::uint32_t size, std::size_t end) { return size >= end; }
// The offset just past a member, the `end` that reaches() takes. A 4-byte member at offset 8 ends
// at 12, so a record whose size is 12 holds it and one of 11 does not.
#define VLDB_MEMBER_END(Record, member) (offsetof(Record, member) + sizeof(Record::member))

// A new copy of `bytes` bytes; null for no bytes or when memory is short.
std::uint8_t* duplicateBlock(const std::uint8_t* block, std::uint32_t bytes) {
  // A null result therefore has two meanings. Callers that must tell a failed copy from an absent
  // block check the source's pointer and length themselves.
  if (block == nullptr || bytes == 0) return nullptr;
  auto* copy = static_cast<std::uint8_t*>(hostAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, block, bytes);
  return copy;
}

// An array of `count` duplicates of `texts` (entries stay null where the
// source has none); null when the array cannot be allocated.
char16_t** duplicateTexts(char16_t* const* texts, std::uint32_t count) {
  auto** copy = hostAllocArray<char16_t*>(count);
  // With a null `texts` the new array is returned as allocated, so a caller with a count but no
  // source array still gets `count` entries that freeTexts can walk.
  if (copy == nullptr || texts == nullptr) return copy;
  for (std::uint32_t i = 0; i < count; ++i) copy[i] = duplicateWide(texts[i]);
  return copy;
}

void freeTexts(char16_t** texts, std::uint32_t count) {
  if (texts == nullptr) return;
  // Each text is an allocation of its own, so the entries go before the array that holds their
  // addresses. `count` must be the one the array was made with.
  for (std::uint32_t i = 0; i < count; ++i) hostFree(texts[i]);
  hostFree(texts);
}

// Takes the list first and its count second, as freeTexts does, and swaps them for freeRecordList,
// which wants the count first.
template <class Record>
void freeArray(Record** records, std::uint32_t count) {
  freeRecordList(count, records);
}

}  // namespace

// ---- Whether a copy is whole -------------------------------------------------

bool copiedWhole(const DbProperty* source, const DbProperty* copy) {
  // A missing source has nothing to lose, so any copy of it counts as whole, even a null one.
  // Callers that need a copy to exist must check that separately.
  if (source == nullptr) return true;
  if (copy == nullptr) return false;
  // Only presence is compared, not contents: a text is taken as lost when the source has one and
  // the copy has null.
  auto sameText = [](const char16_t* a, const char16_t* b) { return a == nullptr || b != nullptr; };
  // The copy must have a value object even where the source has none, whereas a text may be null
  // on both sides.
  if (!sameText(source->name, copy->name) ||
      !sameText(source->alternateName, copy->alternateName) ||
      !sameText(source->auxiliaryText, copy->auxiliaryText) || copy->value == nullptr)
    return false;
  // A value object that came out empty although the source's held something is a failed copy too.
  // A null or empty source value asks for no more than the object checked above.
  if (source->value != nullptr && hasValue(*source->value) && !hasValue(*copy->value))
    return false;
  // Sub-properties go through the collection overload, which calls this one for each entry. The
  // recursion ends at a null or empty collection.
  return copiedWhole(source->subProperties, copy->subProperties);
}

bool copiedWhole(const PropertyCollection* source, const PropertyCollection* copy) {
  if (source == nullptr) return true;
  if (copy == nullptr) return false;
  // A count without an array is treated as an empty collection. The copy's own count is not looked
  // at in that case.
  if (source->count == 0 || source->properties == nullptr) return true;
  // The counts must agree before the loop, which indexes both arrays by the source's count.
  if (copy->count != source->count || copy->properties == nullptr) return false;
  for (std::uint32_t i = 0; i < source->count; ++i)
    if (!copiedWhole(source->properties[i], copy->properties[i])) return false;
  return true;
}

// ---- LogonInfo ----------------------------------------------------------------

LogonInfo* copyLogonInfo(const LogonInfo* source, bool* complete) {
  // Cleared before anything can fail, so that the early return for a failed allocation already
  // reports an incomplete copy.
  if (complete != nullptr) *complete = false;
  auto* copy = hostAllocArray<LogonInfo>(1);
  if (copy == nullptr) return nullptr;
  copy->size = sizeof(LogonInfo);
  // The block below is duplicated rather than shared, so the copy owns it whatever the source's
  // flag says, and freeLogonInfo will free it.
  copy->ownsHostBlock = 1;
  bool whole = true;
  const PropertyCollection* properties = source ? source->logonProperties : nullptr;
  // The copy gets a collection in either case: an empty one when there is no source or the source
  // has no properties.
  copy->logonProperties = properties ? createPropertyCollectionCopy(properties)
                                     : createPropertyCollection();
  // The null test is needed beside copiedWhole, which accepts a null copy when `properties` is
  // null.
  whole = copy->logonProperties != nullptr && copiedWhole(properties, copy->logonProperties);
  // One test admits the block, its length and the flag together, which relies on ownsHostBlock
  // lying after the other two in the record.
  if (source != nullptr && reaches(source->size, VLDB_MEMBER_END(LogonInfo, ownsHostBlock))) {
    if (source->hostBlockLength > 0 && source->hostBlock != nullptr) {
      copy->hostBlock = duplicateBlock(source->hostBlock, source->hostBlockLength);
      // The length is set only once the bytes exist, so a failed duplicate leaves a null block
      // with length 0 instead of a length that promises bytes.
      if (copy->hostBlock != nullptr) copy->hostBlockLength = source->hostBlockLength;
      whole = whole && copy->hostBlock != nullptr;
    } else {
      // Reached when the length is 0 or the block is null. A length without a block is carried
      // over as it stands and does not make the copy incomplete.
      copy->hostBlockLength = source->hostBlockLength;
    }
  }
  if (source != nullptr && reaches(source->size, VLDB_MEMBER_END(LogonInfo, hostValue))) {
    // Called for a null source value as well. The copy is whole only if a value object comes back,
    // and only if it is non-empty when the source's was.
    copy->hostValue = createValueCopy(source->hostValue);
    whole = whole && copy->hostValue != nullptr &&
            (source->hostValue == nullptr || !hasValue(*source->hostValue) ||
             hasValue(*copy->hostValue));
  }
  // A partial copy is still returned, not freed: the caller decides by `complete` whether to use
  // it, and releases it with freeLogonInfo either way.
  if (complete != nullptr) *complete = whole;
  return copy;
}

void freeLogonInfo(LogonInfo* record) {
  if (record == nullptr) return;
  freePropertyCollection(record->logonProperties);
  // Members beyond the record's size are not read, so shorter records can be freed here too. A
  // block whose flag is 0 belongs to someone else and is left alone.
  if (reaches(record->size, VLDB_MEMBER_END(LogonInfo, ownsHostBlock)) && record->ownsHostBlock)
    hostFree(record->hostBlock);
  if (reaches(record->size, VLDB_MEMBER_END(LogonInfo, hostValue)))
    destroyValue(record->hostValue);
  hostFree(record);
}

// ---- TableInfo ------------------------------------------------------------------

void constructTableInfo(TableInfo* table) {
  // Overwrites whatever the memory held without freeing it, so a table that still owns texts must
  // go through destroyTableInfo first.
  std::memset(table, 0, sizeof *table);
  table->size = sizeof(TableInfo);
  table->tableType = TableType_Table;
  table->ownsHostBlock = 1;
  table->tableProperties = createPropertyCollection();
}

void copyTableInfo(TableInfo* table, const TableInfo* source) {
  // Sets the same defaults as constructTableInfo except the property collection, which waits until
  // the end so that no empty one is created and then lost to the copied one.
  std::memset(table, 0, sizeof *table);
  table->size = sizeof(TableInfo);
  table->tableType = TableType_Table;
  table->ownsHostBlock = 1;
  if (source != nullptr) {
    table->tableName = duplicateWide(source->tableName);
    table->description = duplicateWide(source->description);
    table->qualifiedName = duplicateWide(source->qualifiedName);
    table->nQualifiers = source->nQualifiers;
    if (source->nQualifiers != 0) {
      if (source->qualifiers == nullptr) VLDB_RECORD_ASSERTION("dbapi", "otherTable->qualifiers != NULL");
      // A null source array with a non-zero count becomes an array of null entries, so nQualifiers
      // still describes the array that destroyTableInfo walks.
      table->qualifiers = duplicateTexts(source->qualifiers, source->nQualifiers);
    }
    table->tableType = source->tableType;
    table->alias = duplicateWide(source->alias);
    table->legacyTypeZero = source->legacyTypeZero;
    table->linkable = source->linkable;
    // The members above are read whatever the size, so a source must reach at least through them.
    // Those below are taken only if the source's size covers them, and otherwise keep their zero
    // defaults.
    const std::uint32_t size = source->size;
    if (reaches(size, VLDB_MEMBER_END(TableInfo, hostText)))
      table->hostText = duplicateWide(source->hostText);
    if (reaches(size, VLDB_MEMBER_END(TableInfo, hostFlag))) table->hostFlag = source->hostFlag;
    if (reaches(size, VLDB_MEMBER_END(TableInfo, hostText2)))
      table->hostText2 = duplicateWide(source->hostText2);
    if (reaches(size, VLDB_MEMBER_END(TableInfo, ownsHostBlock))) {
      table->hostBlockLength = source->hostBlockLength;
      if (source->hostBlockLength != 0 && source->hostBlock != nullptr) {
        table->hostBlock = duplicateBlock(source->hostBlock, source->hostBlockLength);
        // Without this the copy would claim bytes it does not have. A source that has a length but
        // no block keeps its length.
        if (table->hostBlock == nullptr) table->hostBlockLength = 0;
      }
    }
    // Uses the same count as `qualifiers`. A missing array stays null here, with no array of null
    // entries made in its place.
    if (reaches(size, VLDB_MEMBER_END(TableInfo, qualifierTexts)) && source->nQualifiers != 0 &&
        source->qualifierTexts != nullptr)
      table->qualifierTexts = duplicateTexts(source->qualifierTexts, source->nQualifiers);
    if (reaches(size, VLDB_MEMBER_END(TableInfo, hostFlag2))) table->hostFlag2 = source->hostFlag2;
    if (reaches(size, VLDB_MEMBER_END(TableInfo, hostFlag3))) table->hostFlag3 = source->hostFlag3;
    if (reaches(size, VLDB_MEMBER_END(TableInfo, tableProperties)))
      table->tableProperties = createPropertyCollectionCopy(source->tableProperties);
  }
  // Catches a null source, a source too short to hold the member and a collection copy that came
  // back null; each falls back to an empty collection.
  if (table->tableProperties == nullptr) table->tableProperties = createPropertyCollection();
}

// Frees what the table owns but not the record itself. It reads members without testing the size,
// so the table must be a full-sized one, as constructTableInfo and copyTableInfo make it.
void destroyTableInfo(TableInfo* table) {
  if (table == nullptr) return;
  hostFree(table->tableName);
  hostFree(table->description);
  hostFree(table->qualifiedName);
  hostFree(table->alias);
  // The two arrays are parallel: each holds nQualifiers texts.
  freeTexts(table->qualifiers, table->nQualifiers);
  freeTexts(table->qualifierTexts, table->nQualifiers);
  hostFree(table->hostText);
  hostFree(table->hostText2);
  if (table->ownsHostBlock != 0) hostFree(table->hostBlock);
  freePropertyCollection(table->tableProperties);
  // nQualifiers keeps its value, but with both arrays null freeTexts returns at once, so the stale
  // count is never used to walk freed memory.
  table->tableName = table->description = table->qualifiedName = table->alias = nullptr;
  table->qualifiers = table->qualifierTexts = nullptr;
  table->hostText = table->hostText2 = nullptr;
  table->hostBlock = nullptr;
  table->tableProperties = nullptr;
}

// ---- FieldInfo ------------------------------------------------------------------

void constructFieldInfo(FieldInfo* field) {
  std::memset(field, 0, sizeof *field);
  field->size = sizeof(FieldInfo);
  field->fieldKind = FieldKind_Database;
  field->valueType = notSetValue;
}

void copyFieldInfo(FieldInfo* field, const FieldInfo* source) {
  // Starting from the defaults gives a valid field for a null source and leaves members that a
  // shorter source lacks at their defaults.
  constructFieldInfo(field);
  if (source == nullptr) return;
  // The table is shared, not duplicated, and destroyFieldInfo does not free it. It must outlive
  // the field, or the caller must point the copy at another table.
  field->table = source->table;
  field->fieldKind = source->fieldKind;
  field->fieldName = duplicateWide(source->fieldName);
  field->expressionText = duplicateWide(source->expressionText);
  field->legacyFieldText = duplicateWide(source->legacyFieldText);
  field->aggregateCode = source->aggregateCode;
  field->valueType = source->valueType;
  field->valueSize = source->valueSize;
  field->hostValue = source->hostValue;
  field->legacyFieldValue = source->legacyFieldValue;
  if (reaches(source->size, VLDB_MEMBER_END(FieldInfo, hostText2)))
    field->hostText2 = duplicateWide(source->hostText2);
  if (reaches(source->size, VLDB_MEMBER_END(FieldInfo, hostValue2)))
    field->hostValue2 = source->hostValue2;
}

void destroyFieldInfo(FieldInfo* field) {
  if (field == nullptr) return;
  hostFree(field->fieldName);
  hostFree(field->expressionText);
  hostFree(field->legacyFieldText);
  hostFree(field->hostText2);
  field->fieldName = field->expressionText = field->legacyFieldText = field->hostText2 = nullptr;
}

// ---- ParameterInfo --------------------------------------------------------------

void constructParameterInfo(ParameterInfo* parameter) {
  std::memset(parameter, 0, sizeof *parameter);
  parameter->size = sizeof(ParameterInfo);
  parameter->valueType = notSetValue;
  // Not zero like most defaults: a copy from a source too short to hold hostFlag keeps this 1.
  parameter->hostFlag = 1;
}

void copyParameterInfo(ParameterInfo* parameter, const ParameterInfo* source) {
  constructParameterInfo(parameter);
  if (source == nullptr) return;
  parameter->parameterName = duplicateWide(source->parameterName);
  parameter->parameterText = duplicateWide(source->parameterText);
  parameter->parameterFlag = source->parameterFlag;
  parameter->valueType = source->valueType;
  parameter->valueSize = source->valueSize;
  parameter->hostValue = source->hostValue;
  parameter->precision = source->precision;
  parameter->mayHaveNoValue = source->mayHaveNoValue;
  parameter->parameterValue1 = source->parameterValue1;
  parameter->parameterValue2 = source->parameterValue2;
  for (std::size_t i = 0; i < 6; ++i) {
    // Each element is tested by its own end, so a source that stops inside the array still gives
    // what it has. With a size 6 bytes past the array's start, elements 0 to 2 are copied and 3 to
    // 5 stay 0.
    const std::size_t end = offsetof(ParameterInfo, parameterValues) + (i + 1) * sizeof(std::int16_t);
    if (reaches(source->size, end)) parameter->parameterValues[i] = source->parameterValues[i];
  }
  if (reaches(source->size, VLDB_MEMBER_END(ParameterInfo, hostFlag)))
    parameter->hostFlag = source->hostFlag;
  // A null default stays null here, unlike hostValue in copyLogonInfo, so the copy still shows
  // that the parameter has none.
  if (source->defaultValue != nullptr) parameter->defaultValue = createValueCopy(source->defaultValue);
}

void destroyParameterInfo(ParameterInfo* parameter) {
  if (parameter == nullptr) return;
  hostFree(parameter->parameterName);
  hostFree(parameter->parameterText);
  destroyValue(parameter->defaultValue);
  parameter->parameterName = parameter->parameterText = nullptr;
  parameter->defaultValue = nullptr;
}

TableInfo* createTableInfoCopy(const TableInfo* source) {
  // The memory needs no clearing, since copyTableInfo zeroes the whole record first. A null source
  // gives a table with defaults, and null is returned only when the record itself cannot be
  // allocated.
  auto* table = static_cast<TableInfo*>(hostAlloc(sizeof(TableInfo)));
  if (table != nullptr) copyTableInfo(table, source);
  return table;
}

FieldInfo* createFieldInfoCopy(const FieldInfo* source) {
  auto* field = static_cast<FieldInfo*>(hostAlloc(sizeof(FieldInfo)));
  if (field != nullptr) copyFieldInfo(field, source);
  return field;
}

ParameterInfo* createParameterInfoCopy(const ParameterInfo* source) {
  auto* parameter = static_cast<ParameterInfo*>(hostAlloc(sizeof(ParameterInfo)));
  if (parameter != nullptr) copyParameterInfo(parameter, source);
  return parameter;
}

// ---- Foreign keys ------------------------------------------------------------------

void constructForeignKeyFields(ForeignKeyFields* fields) {
  std::memset(fields, 0, sizeof *fields);
  fields->size = sizeof(ForeignKeyFields);
}

void destroyForeignKeyFields(ForeignKeyFields* fields) {
  if (fields == nullptr) return;
  hostFree(fields->firstTable);
  hostFree(fields->secondTable);
  // nFields counts both lists, so both must be freed before the reset below sets it to 0.
  freeTexts(fields->firstFields, fields->nFields);
  freeTexts(fields->secondFields, fields->nFields);
  // Returns the record to its freshly constructed state, size included, so it can be filled again.
  constructForeignKeyFields(fields);
}

void constructForeignKeyInfo(ForeignKeyInfo* key) {
  std::memset(key, 0, sizeof *key);
  key->size = sizeof(ForeignKeyInfo);
  key->hostValue1 = 1;
  key->hostValue2 = 4;
}

void destroyForeignKeyInfo(ForeignKeyInfo* key) {
  if (key == nullptr) return;
  hostFree(key->hostText1);
  hostFree(key->hostText2);
  // The nested record is released as a whole, its memory included, whereas `key` itself stays with
  // the caller.
  freeRecord(key->fields);
  key->hostText1 = key->hostText2 = nullptr;
  key->fields = nullptr;
}

// ---- Server functions -------------------------------------------------------------

void constructFunctionArgument(FunctionArgument* argument) {
  std::memset(argument, 0, sizeof *argument);
  argument->size = sizeof(FunctionArgument);
  argument->valueType = notSetValue;
}

void destroyFunctionArgument(FunctionArgument* argument) {
  if (argument == nullptr) return;
  hostFree(argument->name);
  argument->name = nullptr;
}

void constructFunctionDetail(FunctionDetail* detail) {
  std::memset(detail, 0, sizeof *detail);
  detail->size = sizeof(FunctionDetail);
}

void destroyFunctionDetail(FunctionDetail* detail) {
  if (detail == nullptr) return;
  // The count must still be intact here. It is cleared together with the pointer afterwards, so
  // the detail is left with a consistent empty list.
  freeArray(detail->entries, detail->nEntries);
  detail->entries = nullptr;
  detail->nEntries = 0;
}

void constructServerFunction(ServerFunction* function) {
  std::memset(function, 0, sizeof *function);
  function->size = sizeof(ServerFunction);
  function->valueType = notSetValue;
}

// Empties the function but leaves its own memory to the caller. Arguments form a counted list and
// go through freeArray, while the detail is a single record.
void destroyServerFunction(ServerFunction* function) {
  if (function == nullptr) return;
  hostFree(function->name);
  freeArray(function->arguments, function->nArguments);
  freeRecord(function->detail);
  function->name = nullptr;
  function->arguments = nullptr;
  function->nArguments = 0;
  function->detail = nullptr;
}

void constructServerFunctionGroup(ServerFunctionGroup* group) {
  std::memset(group, 0, sizeof *group);
  group->size = sizeof(ServerFunctionGroup);
}

void destroyServerFunctionGroup(ServerFunctionGroup* group) {
  if (group == nullptr) return;
  hostFree(group->name);
  freeArray(group->functions, group->nFunctions);
  group->name = nullptr;
  group->functions = nullptr;
  group->nFunctions = 0;
}

void constructServerFunctionInfo(ServerFunctionInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->size = sizeof(ServerFunctionInfo);
}

void destroyServerFunctionInfo(ServerFunctionInfo* info) {
  if (info == nullptr) return;
  freeArray(info->groups, info->nGroups);
  info->groups = nullptr;
  info->nGroups = 0;
}

TableInfoOptions copyTableInfoOptions(const TableInfoOptions* source) {
  TableInfoOptions copy{};
  copy.size = sizeof(TableInfoOptions);
  if (source == nullptr) return copy;
  // Read without a size test, so a source must hold at least `size` and `kind`.
  copy.kind = source->kind;
  if (reaches(source->size, VLDB_MEMBER_END(TableInfoOptions, hostFlag)))
    copy.hostFlag = source->hostFlag;
  return copy;
}

TableListOptions copyTableListOptions(const TableListOptions& source) {
  TableListOptions copy{};
  copy.size = sizeof(TableListOptions);
  for (std::size_t i = 0; i < std::size(copy.selectionValues); ++i) {
    // Tested element by element, as in copyParameterInfo, so a source ending inside the array
    // gives its leading values and the rest stay zero.
    const std::size_t end = offsetof(TableListOptions, selectionValues) +
                            (i + 1) * sizeof copy.selectionValues[0];
    if (reaches(source.size, end)) copy.selectionValues[i] = source.selectionValues[i];
  }
  if (reaches(source.size, VLDB_MEMBER_END(TableListOptions, capacity)))
    copy.capacity = source.capacity;
  if (reaches(source.size, VLDB_MEMBER_END(TableListOptions, selectionText1)))
    copy.selectionText1 = source.selectionText1;
  if (reaches(source.size, VLDB_MEMBER_END(TableListOptions, selectionText2)))
    copy.selectionText2 = source.selectionText2;
  if (reaches(source.size, VLDB_MEMBER_END(TableListOptions, hostValue1)))
    copy.hostValue1 = source.hostValue1;
  if (reaches(source.size, VLDB_MEMBER_END(TableListOptions, hostValue2)))
    copy.hostValue2 = source.hostValue2;
  return copy;
}

// ---- Lists --------------------------------------------------------------------

DbError createPointerList(std::int32_t count, void*** list) {
  // An empty or negative count succeeds without touching `*list`, so the caller must have set it
  // to null beforehand. The test also keeps a negative count from becoming a huge size in the cast
  // below.
  if (count <= 0) return DbError_Success;
  void** pointers = hostAllocArray<void*>(static_cast<std::size_t>(count));
  // `*list` is left as it was on this path too; it changes only when an array has been allocated.
  if (pointers == nullptr) return DbError_OutOfMemory;
  *list = pointers;
  return DbError_Success;
}

}  // namespace vldb
