// Record selection towards the legacy driver: the host's tree of
// SelectionNode records becomes a flat list of range conditions (one
// PreQERangeInfo per field comparison the legacy driver can evaluate) and,
// for the entry points that take one, an expression tree of
// PreQESelectionNode records whose leaves index that list (layouts in
// <olddb/query.h>).
//
// The conversion is partial: a comparison the legacy driver cannot evaluate
// (with a field or parameter reference, or a pattern when the legacy driver
// cannot read ranges of values) is left out, and an any-of node with such a
// comparison is left out whole when an expression tree is made, since a part
// of an "or" would select too little. A selection that cannot be walked
// (a node of an unknown kind, an operator the conversion does not know)
// hands out nothing: the query then runs without ranges and without an
// expression.
//
// Everything is allocated from the host allocator and freed with
// freeRangeList and freeSelectionExpression. Narrow texts are in the code
// page given. Assertions are recorded with the source
// "dbcomponents\dbdll\vldb2preQE\convert".

#ifndef VLDB_DRIVER_SELECTION_CONVERSION_H_
#define VLDB_DRIVER_SELECTION_CONVERSION_H_

#include <olddb/query.h>
#include <vldb/records.h>

#include <cstdint>

namespace vldb {

// The prefixes of the pattern operators' texts.
inline constexpr char kLikePrefix[] = "VELORA_LIKE";
inline constexpr char kStartsWithPrefix[] = "VELORA_STARTWITH";

// Converts the tree `root` (at most kMaxSelectionDepth deep) into a range
// list through `ranges` and `count` and, when `expression` is not null, an
// expression tree through it. 0 (no condition: `*ranges` null and `*count`
// 0); 10 when memory runs out; 11 or 12 for a selection that cannot be walked
// (a null root, a node of an unknown kind, an operator or value the
// conversion does not know, a tree too deep). On failure nothing is handed
// out: `*ranges` and `*count` stay as they were and `*expression` is null.
DbError convertSelection(const SelectionNode* root, PreQERangeInfo*** ranges,
                         std::uint32_t* count, std::uint16_t canReadRangeOfValues,
                         PreQESelectionNode** expression, std::uint32_t codePage);

// Converts one term: through `condition` a new range condition (null when
// the term cannot be converted; answer 0) and through `alias` the narrow
// alias of the field's table (null for an expression field, a field without
// table or an empty alias). 0, 10, 11 (no term field, an unknown operator, a
// value the operator does not take, text without a form in the code page) or
// 12 (no term). On failure both stay null.
DbError convertTerm(const SelectionTerm* term, PreQERangeCondition** condition, char** alias,
                    std::uint16_t canReadRangeOfValues, std::uint32_t codePage);

// Frees a condition made by convertTerm: its name, its value pairs with
// their bounds, the record. Null does nothing.
void freeRangeCondition(PreQERangeCondition* condition);

// Frees the first `count` entries of a range list (their alias and
// condition) and the array. A null list does nothing.
void freeRangeList(PreQERangeInfo** ranges, std::uint32_t count);

// Frees an expression tree made by convertSelection. Null does nothing.
void freeSelectionExpression(PreQESelectionNode* node);

}  // namespace vldb

#endif  // VLDB_DRIVER_SELECTION_CONVERSION_H_
