// The request copy and the selection trees (see query_request.h).
//
// The copy is made with the record copies of the host records (tables,
// fields, parameters, values), which leave a member null when memory runs
// out and say nothing. Here every such copy is watched: the host allocator
// counts the allocations that failed on this thread, and a copy during which
// the count moved is thrown away and answers 10. What the record copies would
// accept silently but cannot copy whole (a value of an unknown kind, a null
// array with a count) is refused with 11 before anything is copied, by a walk
// of the host's records that is bounded in depth.

#include "model/query_request.h"

#include <cstddef>
#include <cstring>

#include "model/db_value.h"
#include "model/host_records.h"
#include "model/join_tree.h"
#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kSource = "dbapi";

// Whether the host's record reaches the end of a member.
#define VLDB_MEMBER_END(Record, member) (offsetof(Record, member) + sizeof(Record::member))

// Notes the failed allocations of this thread when made; `lostSome` tells
// whether one failed since.
class FailureWatch {
 public:
  bool lostSome() const { return hostAllocationFailuresOnThisThread() != start_; }

 private:
  long start_ = hostAllocationFailuresOnThisThread();
};

// Value types whose data duplicateData copies.
bool copyableDataType(std::uint32_t type) {
  return type <= stringValue || (type >= memoValue && type <= int64uValue) ||
         type == opaqueValue || type == interfaceValue;
}

DbError checkValueAt(const DbValue* value, std::uint32_t depth) {
  if (value == nullptr) return DbError_Success;
  if (depth > kMaxValueDepth) return DbError_GeneralFailure;
  switch (value->kind) {
    case kindNone:
    case kindField: return DbError_Success;
    case kindSingle:
      return value->data == nullptr || copyableDataType(value->valueType) ? DbError_Success
                                                                          : DbError_GeneralFailure;
    case kindRange: {
      const auto* range = static_cast<const DbRange*>(value->data);
      if (range == nullptr) return DbError_Success;
      const DbError result = checkValueAt(range->startValue, depth + 1);
      return result != DbError_Success ? result : checkValueAt(range->endValue, depth + 1);
    }
    case kindMultiple: {
      const auto* list = static_cast<const DbValueList*>(value->data);
      if (list == nullptr || list->count == 0) return DbError_Success;
      if (list->values == nullptr) return DbError_GeneralFailure;
      for (std::uint32_t i = 0; i < list->count; ++i) {
        const DbError result = checkValueAt(list->values[i], depth + 1);
        if (result != DbError_Success) return result;
      }
      return DbError_Success;
    }
    case kindParameter: {
      const auto* parameter = static_cast<const ParameterInfo*>(value->data);
      return parameter == nullptr ? DbError_Success
                                  : checkValueAt(parameter->defaultValue, depth + 1);
    }
    default: return DbError_GeneralFailure;
  }
}

void dispose(DbValue* value) { destroyValue(value); }
template <class Record>
void dispose(Record* record) {
  freeRecord(record);
}

// `*out` = make(), kept only when it is whole: 10 (and nothing) when it is
// null or an allocation failed while it was made.
template <class Record, class Make>
DbError keepWhole(Record** out, Make make) {
  FailureWatch watch;
  Record* record = make();
  if (record == nullptr || watch.lostSome()) {
    if (record != nullptr) dispose(record);
    return DbError_OutOfMemory;
  }
  *out = record;
  return DbError_Success;
}

DbError copyValue(const DbValue* source, DbValue** out, std::uint32_t depth = 1) {
  const DbError checked = checkValueAt(source, depth);
  if (checked != DbError_Success) return checked;
  return keepWhole(out, [&] { return createValueCopy(source); });
}

DbError copyField(const FieldInfo* source, FieldInfo** out) {
  return keepWhole(out, [&] { return createFieldInfoCopy(source); });
}

DbError copyTable(const TableInfo* source, TableInfo** out) {
  if (source != nullptr && source->nQualifiers != 0 && source->qualifiers == nullptr) {
    VLDB_RECORD_ASSERTION(kSource, "otherTable->qualifiers != NULL");
    return DbError_GeneralFailure;
  }
  return keepWhole(out, [&] { return createTableInfoCopy(source); });
}

DbError copyParameter(const ParameterInfo* source, ParameterInfo** out) {
  if (source != nullptr) {
    const DbError checked = checkValueAt(source->defaultValue, 1);
    if (checked != DbError_Success) return checked;
  }
  return keepWhole(out, [&] { return createParameterInfoCopy(source); });
}

// An array of `count` copies of the entries of `source`, made by
// `copyEntry(entry, &slot)`. The array is handed out as soon as it exists, so
// a failure part way leaves it to the request's destruction.
template <class Source, class Record, class CopyEntry>
DbError copyArray(std::uint32_t count, Source* const* source, Record*** out,
                  CopyEntry copyEntry) {
  if (count == 0) return DbError_Success;
  if (source == nullptr) return DbError_GeneralFailure;
  Record** array = hostAllocArray<Record*>(count);
  if (array == nullptr) return DbError_OutOfMemory;
  *out = array;
  for (std::uint32_t i = 0; i < count; ++i) {
    const DbError result = copyEntry(source[i], &array[i]);
    if (result != DbError_Success) return result;
  }
  return DbError_Success;
}

// ---- Sort fields, group fields and field pairs ---------------------------------

void freeSortField(SortField* sort) {
  if (sort == nullptr) return;
  freeRecord(sort->field);
  hostFree(sort);
}

void freeGroupField(GroupField* group) {
  if (group == nullptr) return;
  freeRecord(group->field);
  hostFree(group);
}

void freeFieldPair(FieldPair* pair) {
  if (pair == nullptr) return;
  freeRecord(pair->firstField);
  freeRecord(pair->secondField);
  hostFree(pair);
}

// A null host entry stays null: there is nothing of it to copy.
DbError copySortField(const SortField* source, SortField** out) {
  if (source == nullptr) return DbError_Success;
  auto* sort = hostAllocArray<SortField>(1);
  if (sort == nullptr) return DbError_OutOfMemory;
  sort->size = sizeof(SortField);
  sort->sortCode = source->sortCode;
  *out = sort;
  return copyField(source->field, &sort->field);
}

DbError copyGroupField(const GroupField* source, GroupField** out) {
  if (source == nullptr) return DbError_Success;
  auto* group = hostAllocArray<GroupField>(1);
  if (group == nullptr) return DbError_OutOfMemory;
  group->size = sizeof(GroupField);
  *out = group;
  return copyField(source->field, &group->field);
}

DbError copyFieldPair(const FieldPair* source, FieldPair** out) {
  if (source == nullptr) return DbError_Success;
  auto* pair = hostAllocArray<FieldPair>(1);
  if (pair == nullptr) return DbError_OutOfMemory;
  pair->size = sizeof(FieldPair);
  pair->pairValue1 = source->pairValue1;
  pair->pairValue2 = source->pairValue2;
  pair->pairFlag1 = source->pairFlag1;
  pair->pairFlag2 = source->pairFlag2;
  *out = pair;
  const DbError result = copyField(source->firstField, &pair->firstField);
  return result != DbError_Success ? result : copyField(source->secondField, &pair->secondField);
}

template <class Record, class Free>
void freeArray(Record** array, std::uint32_t count, Free free) {
  if (array == nullptr) return;
  for (std::uint32_t i = 0; i < count; ++i) free(array[i]);
  hostFree(array);
}

// ---- Aliases -------------------------------------------------------------------

// Aliases are compared as exact texts; a table without one has the empty
// alias.
bool sameAlias(const char16_t* a, const char16_t* b) {
  if (a == nullptr) a = u"";
  if (b == nullptr) b = u"";
  for (; *a != u'\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The request's table whose alias is that of `field`'s table; null when the
// field has no table or no table has its alias.
TableInfo* tableOfAlias(const FieldInfo& field, const QueryRequest& request) {
  if (field.table == nullptr || request.tables == nullptr) return nullptr;
  for (std::uint32_t j = 0; j < request.nTables; ++j) {
    TableInfo* table = request.tables[j];
    if (table == nullptr) {
      VLDB_RECORD_ASSERTION(kSource, "tables[nTable] != NULL");
      continue;
    }
    if (sameAlias(field.table->alias, table->alias)) return table;
  }
  return nullptr;
}

void repointField(FieldInfo* field, const QueryRequest& request) {
  if (field == nullptr) return;
  if (TableInfo* table = tableOfAlias(*field, request)) field->table = table;
}

// ---- Selection trees -------------------------------------------------------------

bool hasChildren(std::int32_t kind) {
  return kind == SelectionNode_AllOf || kind == SelectionNode_AnyOf;
}

bool isKnownKind(std::int32_t kind) { return kind >= SelectionNode_Empty && kind <= 5 && kind != 4; }

void freeTerm(SelectionTerm* term) {
  if (term == nullptr) return;
  freeRecord(term->field);
  destroyValue(term->value);
  hostFree(term);
}

DbError copyTerm(const SelectionTerm& source, SelectionTerm** out) {
  auto* term = hostAllocArray<SelectionTerm>(1);
  if (term == nullptr) return DbError_OutOfMemory;
  term->size = sizeof(SelectionTerm);
  term->comparison = source.comparison;
  *out = term;
  const DbError result = copyField(source.field, &term->field);
  if (result != DbError_Success || source.value == nullptr) return result;
  return copyValue(source.value, &term->value);
}

// The new node is handed out through `out` as soon as it exists, so that the
// caller frees what a failure part way left.
DbError copyNode(const SelectionNode* source, SelectionNode** out, std::uint32_t depth) {
  if (depth > kMaxSelectionDepth) return DbError_GeneralFailure;
  auto* node = hostAllocArray<SelectionNode>(1);
  if (node == nullptr) return DbError_OutOfMemory;
  node->size = sizeof(SelectionNode);
  *out = node;
  if (source == nullptr) return DbError_Success;
  node->nodeKind = source->nodeKind;
  if (hasChildren(source->nodeKind)) {
    if (source->nChildren == 0) return DbError_Success;
    if (source->children == nullptr) return DbError_GeneralFailure;
    node->children = hostAllocArray<SelectionNode*>(source->nChildren);
    if (node->children == nullptr) return DbError_OutOfMemory;
    node->nChildren = source->nChildren;
    for (std::uint32_t i = 0; i < source->nChildren; ++i) {
      const DbError result = copyNode(source->children[i], &node->children[i], depth + 1);
      if (result != DbError_Success) return result;
    }
    return DbError_Success;
  }
  if (source->nodeKind == SelectionNode_Term) {
    return source->term != nullptr ? copyTerm(*source->term, &node->term) : DbError_Success;
  }
  if (!isKnownKind(source->nodeKind)) VLDB_RECORD_ASSERTION(kSource, "FALSE");
  return DbError_Success;
}

void repointNode(SelectionNode* node, const QueryRequest& request, std::uint32_t depth) {
  if (node == nullptr || depth > kMaxSelectionDepth) return;
  if (hasChildren(node->nodeKind)) {
    if (node->children == nullptr) return;
    for (std::uint32_t i = 0; i < node->nChildren; ++i)
      repointNode(node->children[i], request, depth + 1);
  } else if (node->nodeKind == SelectionNode_Term) {
    if (node->term != nullptr) repointField(node->term->field, request);
  } else if (!isKnownKind(node->nodeKind)) {
    VLDB_RECORD_ASSERTION(kSource, "FALSE");
  }
}

DbError copySelection(const SelectionNode* source, SelectionNode** out) {
  if (source == nullptr) return DbError_Success;
  return copySelectionTree(source, out);
}

// ---- The request -----------------------------------------------------------------

DbError fillRequest(const QueryRequest& source, QueryRequest& copy) {
  copy.size = source.size;
  copy.nTables = source.nTables;
  DbError result = copyArray(source.nTables, source.tables, &copy.tables,
                             [](const TableInfo* table, TableInfo** out) {
                               if (table == nullptr)
                                 VLDB_RECORD_ASSERTION(kSource, "tables[nTable] != NULL");
                               return copyTable(table, out);
                             });
  if (result != DbError_Success) return result;

  copy.nRequiredFields = source.nRequiredFields;
  result = copyArray(source.nRequiredFields, source.requiredFields, &copy.requiredFields,
                     [](const FieldInfo* field, FieldInfo** out) {
                       if (field == nullptr)
                         VLDB_RECORD_ASSERTION(kSource, "requiredFields[reqFieldN] != NULL");
                       return copyField(field, out);
                     });
  if (result != DbError_Success) return result;
  for (std::uint32_t i = 0; i < copy.nRequiredFields; ++i) repointField(copy.requiredFields[i], copy);

  if ((result = copyRequestJoinTree(source, copy)) != DbError_Success) return result;

  if ((result = copySelection(source.recordSelection, &copy.recordSelection)) != DbError_Success)
    return result;
  repointSelectionTree(copy.recordSelection, copy);
  if ((result = copySelection(source.secondSelection, &copy.secondSelection)) != DbError_Success)
    return result;

  copy.nSortFields = source.nSortFields;
  result = copyArray(source.nSortFields, source.sortFields, &copy.sortFields, copySortField);
  if (result != DbError_Success) return result;
  copy.nGroupFields = source.nGroupFields;
  result = copyArray(source.nGroupFields, source.groupFields, &copy.groupFields, copyGroupField);
  if (result != DbError_Success) return result;

  copy.nParameters = source.nParameters;
  result = copyArray(source.nParameters, source.parameters, &copy.parameters, copyParameter);
  if (result != DbError_Success) return result;
  result = copyArray(source.nParameters, source.parameterValues, &copy.parameterValues,
                     [](const DbValue* value, DbValue** out) { return copyValue(value, out); });
  if (result != DbError_Success) return result;

  copy.readOption = source.readOption;

  // Both members of the field pairs must lie within the host's record.
  if (source.size >= VLDB_MEMBER_END(QueryRequest, fieldPairs)) {
    copy.nFieldPairs = source.nFieldPairs;
    result = copyArray(source.nFieldPairs, source.fieldPairs, &copy.fieldPairs, copyFieldPair);
  }
  return result;
}

}  // namespace

DbError checkValue(const DbValue* value) { return checkValueAt(value, 1); }

DbError copyQueryRequest(const QueryRequest* source, QueryRequest** out) {
  *out = nullptr;
  auto* copy = hostAllocArray<QueryRequest>(1);
  if (copy == nullptr) return DbError_OutOfMemory;
  copy->size = sizeof(QueryRequest);
  if (source != nullptr) {
    const DbError result = fillRequest(*source, *copy);
    if (result != DbError_Success) {
      destroyQueryRequest(copy);
      return result;
    }
  }
  *out = copy;
  return DbError_Success;
}

void destroyQueryRequest(QueryRequest* copy) {
  if (copy == nullptr) return;
  freeRecordList(copy->nTables, copy->tables);
  destroyRequestJoinTree(*copy);
  freeRecordList(copy->nRequiredFields, copy->requiredFields);
  freeSelectionTree(copy->recordSelection);
  freeSelectionTree(copy->secondSelection);
  freeArray(copy->sortFields, copy->nSortFields, freeSortField);
  freeArray(copy->groupFields, copy->nGroupFields, freeGroupField);
  freeRecordList(copy->nParameters, copy->parameters);
  freeArray(copy->parameterValues, copy->nParameters, destroyValue);
  freeArray(copy->fieldPairs, copy->nFieldPairs, freeFieldPair);
  hostFree(copy);
}

// ---- The join tree of a request ---------------------------------------------------

DbError copyRequestJoinTree(const QueryRequest& source, QueryRequest& copy) {
  copy.joinTree = nullptr;
  if (source.joinTree == nullptr) return DbError_Success;
  return copyJoinTree(source.joinTree, &copy.joinTree);
}

void destroyRequestJoinTree(QueryRequest& copy) {
  freeRecord(copy.joinTree);
  copy.joinTree = nullptr;
}

// ---- Selection trees ------------------------------------------------------------

DbError copySelectionTree(const SelectionNode* source, SelectionNode** copy) {
  *copy = nullptr;
  SelectionNode* node = nullptr;
  const DbError result = copyNode(source, &node, 1);
  if (result != DbError_Success) {
    freeSelectionTree(node);
    return result;
  }
  *copy = node;
  return DbError_Success;
}

// The copies are at most kMaxSelectionDepth deep, so is this walk.
void freeSelectionTree(SelectionNode* node) {
  if (node == nullptr) return;
  if (hasChildren(node->nodeKind)) {
    if (node->children != nullptr) {
      for (std::uint32_t i = 0; i < node->nChildren; ++i) freeSelectionTree(node->children[i]);
      hostFree(node->children);
    }
  } else {
    if (!isKnownKind(node->nodeKind)) VLDB_RECORD_ASSERTION(kSource, "FALSE");
    freeTerm(node->term);
  }
  hostFree(node);
}

void repointSelectionTree(SelectionNode* node, const QueryRequest& request) {
  repointNode(node, request, 1);
}

}  // namespace vldb
