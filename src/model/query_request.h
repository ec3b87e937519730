// The request copy: the driver's own deep copy of a host's QueryRequest
// (layout in <vldb/records.h>), which a query may reorder and re-point
// freely, and the copy, re-pointing and destruction of record selection
// trees.
//
// A host request is outside input. The copy is all or nothing: it answers 0
// with a request that owns a whole copy of everything the host's holds, or a
// result code with nothing made (10 when memory runs out anywhere, 11 for a
// request the driver cannot copy whole: an array that is null while its
// count is not 0, a selection node of an unknown kind with children, a value
// of an unknown kind or type, or a tree deeper than the limits below; 13 for
// a join tree, which this copy does not take yet). A query therefore never
// runs with part of its request missing.
//
// Every recursive walk of host input is bounded: a selection tree may be at
// most kMaxSelectionDepth nodes deep (the root counts 1) and a value may
// nest ranges, lists and parameter defaults at most kMaxValueDepth deep.
// A deeper tree, or one that loops back on itself, is refused with 11
// before anything is copied. The copies are bounded by the same limits, so
// the walks over them (re-pointing, destruction) are too.
//
// Assertions of this code are recorded with the source "dbapi".

#ifndef VLDB_MODEL_QUERY_REQUEST_H_
#define VLDB_MODEL_QUERY_REQUEST_H_

#include <vldb/records.h>

#include <cstdint>

namespace vldb {

// Levels of a selection tree the driver walks (the root is level 1).
constexpr std::uint32_t kMaxSelectionDepth = 64;
// Levels of a value: a value, a bound of its range or an entry of its list,
// the default value of a parameter it refers to, and so on.
constexpr std::uint32_t kMaxValueDepth = 8;

// ---- Requests ------------------------------------------------------------------

// A whole deep copy of `source` through `copy` (a null source gives an empty
// request of size 72): 0, 10, 11 or 13 as above; on failure `copy` is null.
// The copy keeps the host's size; its required fields and its record
// selection's fields point at the copy's table of the same alias.
DbError copyQueryRequest(const QueryRequest* source, QueryRequest** copy);

// Frees everything the copy owns and the copy itself. Null does nothing.
void destroyQueryRequest(QueryRequest* copy);

// The join tree of the request copy: a deep copy of the host's tree
// (copyJoinTree, whole or not at all, with its answers 10, 11, 801, 802 and
// 803), or none when the host gives none.
DbError copyRequestJoinTree(const QueryRequest& source, QueryRequest& copy);
// Gives back the copy's join tree.
void destroyRequestJoinTree(QueryRequest& copy);

// ---- Selection trees --------------------------------------------------------

// Whether the value `value` can be copied whole: 0, or 11 for a value of an
// unknown kind, single data of an unknown type, a list whose array is null
// while its count is not 0, or nesting deeper than kMaxValueDepth.
DbError checkValue(const DbValue* value);

// A whole copy of the tree `source` through `copy` (null gives a node of
// kind 0): 0, 10 or 11 (a tree deeper than kMaxSelectionDepth, a children
// array that is null while its count is not 0, a term's value that
// checkValue refuses); on failure `copy` is null. A node of kind 4 or above
// 5 keeps its kind and nothing else.
DbError copySelectionTree(const SelectionNode* source, SelectionNode** copy);

// Frees the node's children or term and the node itself. Null does nothing.
void freeSelectionTree(SelectionNode* node);

// Makes the field of every term of the copied tree `node` point at the
// table of `request` whose alias equals the field's table's alias (the
// first such table); a field whose alias matches none keeps its table.
void repointSelectionTree(SelectionNode* node, const QueryRequest& request);

}  // namespace vldb

#endif  // VLDB_MODEL_QUERY_REQUEST_H_
