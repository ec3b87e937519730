// Construction, copies and frees of the records handed to the host: logon
// values, tables, fields, parameters, foreign keys and server functions
// (layouts in <vldb/records.h>), and the pointer and record lists they
// travel in.
//
// Hosts built against an older, shorter layout keep working: a copy reads a
// member beyond a record's fixed head only when the source's size reaches
// the member's end; every other member keeps its construction value. A copy
// that runs out of memory leaves the member concerned at its construction
// value and stays destroyable. Everything comes from the host allocator.

#ifndef VLDB_MODEL_HOST_RECORDS_H_
#define VLDB_MODEL_HOST_RECORDS_H_

#include <vldb/records.h>

#include <cstdint>

#include "support/host_memory.h"

namespace vldb {

// ---- LogonInfo ----------------------------------------------------------------

// A new record (size 24, owning its block) copying `source` by its size; null
// when the record cannot be allocated. `complete`, when given, tells whether
// every member the source has was copied whole.
LogonInfo* copyLogonInfo(const LogonInfo* source, bool* complete = nullptr);
// Frees the collection, the block (when owned) and the value as far as the
// record's size reaches, then the record. Null does nothing.
void freeLogonInfo(LogonInfo* record);

// Whether `copy` holds everything of `source` (names, value, nested
// entries), that is, no allocation failed while it was made. A null source
// is always copied whole.
bool copiedWhole(const DbProperty* source, const DbProperty* copy);
bool copiedWhole(const PropertyCollection* source, const PropertyCollection* copy);

// ---- Catalog records ----------------------------------------------------------
// construct: the construction values; copy: a deep copy by the source's size
// (a null source gives a constructed record); destroy: frees what the record
// owns and leaves the record; create/free: the same with the record's own
// allocation (create answers null when memory is short).

void constructTableInfo(TableInfo* table);
void copyTableInfo(TableInfo* table, const TableInfo* source);
void destroyTableInfo(TableInfo* table);

void constructFieldInfo(FieldInfo* field);
void copyFieldInfo(FieldInfo* field, const FieldInfo* source);  // shares `table`
void destroyFieldInfo(FieldInfo* field);

void constructParameterInfo(ParameterInfo* parameter);
void copyParameterInfo(ParameterInfo* parameter, const ParameterInfo* source);
void destroyParameterInfo(ParameterInfo* parameter);

void constructForeignKeyFields(ForeignKeyFields* fields);
void destroyForeignKeyFields(ForeignKeyFields* fields);
void constructForeignKeyInfo(ForeignKeyInfo* key);
void destroyForeignKeyInfo(ForeignKeyInfo* key);

void constructFunctionArgument(FunctionArgument* argument);
void destroyFunctionArgument(FunctionArgument* argument);
void constructFunctionDetail(FunctionDetail* detail);
void destroyFunctionDetail(FunctionDetail* detail);
void constructServerFunction(ServerFunction* function);
void destroyServerFunction(ServerFunction* function);
void constructServerFunctionGroup(ServerFunctionGroup* group);
void destroyServerFunctionGroup(ServerFunctionGroup* group);
void constructServerFunctionInfo(ServerFunctionInfo* info);
void destroyServerFunctionInfo(ServerFunctionInfo* info);

// The 16-byte copy the driver keeps of the host's options (null: kind 0).
TableInfoOptions copyTableInfoOptions(const TableInfoOptions* source);

// The host's table-list options as far as their size reaches; the members
// beyond it are absent: 0 (the default capacity) and no selection texts.
TableListOptions copyTableListOptions(const TableListOptions& source);

// One record of each kind, in its own allocation.
template <class Record>
struct HostRecord;

#define VLDB_HOST_RECORD(Record)                                       \
  template <>                                                          \
  struct HostRecord<Record> {                                          \
    static void construct(Record* r) { construct##Record(r); }         \
    static void destroy(Record* r) { destroy##Record(r); }             \
  };
VLDB_HOST_RECORD(TableInfo)
VLDB_HOST_RECORD(FieldInfo)
VLDB_HOST_RECORD(ParameterInfo)
VLDB_HOST_RECORD(ForeignKeyFields)
VLDB_HOST_RECORD(ForeignKeyInfo)
VLDB_HOST_RECORD(FunctionArgument)
VLDB_HOST_RECORD(FunctionDetail)
VLDB_HOST_RECORD(ServerFunction)
VLDB_HOST_RECORD(ServerFunctionGroup)
VLDB_HOST_RECORD(ServerFunctionInfo)
#undef VLDB_HOST_RECORD

template <class Record>
Record* createRecord() {
  auto* record = static_cast<Record*>(hostAlloc(sizeof(Record)));
  if (record != nullptr) HostRecord<Record>::construct(record);
  return record;
}

// Destroys and frees; null does nothing.
template <class Record>
void freeRecord(Record* record) {
  if (record == nullptr) return;
  HostRecord<Record>::destroy(record);
  hostFree(record);
}

// Copies of the three records that can be copied, in their own allocation.
TableInfo* createTableInfoCopy(const TableInfo* source);
FieldInfo* createFieldInfoCopy(const FieldInfo* source);
ParameterInfo* createParameterInfoCopy(const ParameterInfo* source);

// ---- Lists --------------------------------------------------------------------

// A zeroed array of `count` pointers through `list`: 0; nothing written for a
// count of 0 or less; 10 when memory is short.
DbError createPointerList(std::int32_t count, void*** list);

// A pointer list whose entries are new constructed records, in order. When a
// record cannot be allocated the remaining entries stay null and the answer
// is 10 (the records made so far stay in the list).
template <class Record>
DbError createRecordList(std::int32_t count, Record*** list) {
  void** pointers = nullptr;
  DbError result = createPointerList(count, &pointers);
  if (result != DbError_Success || pointers == nullptr) return result;
  *list = reinterpret_cast<Record**>(pointers);
  for (std::int32_t i = 0; i < count; ++i) {
    (*list)[i] = createRecord<Record>();
    if ((*list)[i] == nullptr) return DbError_OutOfMemory;
  }
  return DbError_Success;
}

// Frees each non-null entry of the first `count`, then the array; a null
// list does nothing. Always 0.
template <class Record>
DbError freeRecordList(std::uint32_t count, Record** list) {
  if (list == nullptr) return DbError_Success;
  for (std::uint32_t i = 0; i < count; ++i) freeRecord(list[i]);
  hostFree(list);
  return DbError_Success;
}

}  // namespace vldb

#endif  // VLDB_MODEL_HOST_RECORDS_H_
