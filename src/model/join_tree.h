// The join tree of a query request (records in <vldb/join_tree.h>): the
// driver's own nodes, their copy from the host's tree, leaf insertion, and
// the post-order walks the link conversion takes over the joins and over
// each join's link condition.
//
// Host trees are outside input. A copy either comes whole or not at all:
// out of memory answers 10, a tree nested deeper than kMaxJoinTreeDepth 11,
// a node of a kind the tree may not hold 801 (join tree), 802 (condition)
// or 803 (a condition value that is neither a field reference nor a
// constant); nothing is left allocated. The walks bound their descent by the
// same depth, so a tree whose child pointers loop back cannot run them into
// the ground, and destroying a tree takes no stack at all.
//
// Walks keep their state in the nodes' visited marks: a tree is walked by
// one thread at a time. Nodes come from the host allocator.

#ifndef VLDB_MODEL_JOIN_TREE_H_
#define VLDB_MODEL_JOIN_TREE_H_

#include <vldb/join_tree.h>

#include <cstdint>

#include "model/host_records.h"

namespace vldb {

// The most nodes with children (joins, or operators) on any path from the
// root of a join tree, and from the root of each link condition. Leaves
// below the last of them do not count.
constexpr int kMaxJoinTreeDepth = 256;

// ---- Nodes ----------------------------------------------------------------------

// Every member 0 but size (56 in the 32-bit layout), nodeKind JoinNode_Empty
// and, of a condition node, operatorCode LinkOperator_New.
void constructJoinTree(DbJoinTree* node);
void constructJoinCondition(DbJoinCondition* node);
// Frees both subtrees, the conditions (of a join node) or the value (of a
// condition node) and the array at ownedArray; a leaf's table is not the
// node's. The node itself stays, without children. Null does nothing.
void destroyJoinTree(DbJoinTree* node);
void destroyJoinCondition(DbJoinCondition* node);

// A deep copy of the host's tree in new nodes through `copy`, 0; a null
// source gives one new empty node. On any failure (10, 11, 801, 802, 803
// as above) `copy` is null and nothing is left allocated. Of an interior
// join node the children are copied (a leaf child keeps its table), of any
// join node the conditions; of a condition node both children (a leaf child
// with a copy of its value); every copy's parent is set. A child of a join
// that is neither a join nor a table is refused (801), and so is a condition
// child that childKind refuses (802, 803); an empty condition child is left
// out.
DbError copyJoinTree(const DbJoinTree* source, DbJoinTree** copy);
DbError copyJoinCondition(const DbJoinCondition* source, DbJoinCondition** copy);

// ---- Leaves ---------------------------------------------------------------------

// Adds a new leaf child for `table` (not owned) on that side: 0; 801 when
// `node` is a leaf; otherwise `node` becomes a join, and 801 when it has a
// child on that side already (which stays); 10 when memory is short.
DbError addLeftLeaf(DbJoinTree& node, TableInfo* table);
DbError addRightLeaf(DbJoinTree& node, TableInfo* table);
// The same for a condition node with 802; on success the new leaf owns
// `value`, on failure it stays the caller's.
DbError addLeftLeaf(DbJoinCondition& node, DbValue* value);
DbError addRightLeaf(DbJoinCondition& node, DbValue* value);

// The table of the child leaf on that side, or null without a child: 0;
// 801 when that child is not a leaf (`table` is then not written).
DbError leftLeafTable(const DbJoinTree& node, TableInfo** table);
DbError rightLeafTable(const DbJoinTree& node, TableInfo** table);
// The value of the child leaf on that side, or null without a child: 0;
// 802 when that child is not a leaf.
DbError leftLeafValue(const DbJoinCondition& node, DbValue** value);
DbError rightLeafValue(const DbJoinCondition& node, DbValue** value);

// What a condition node has on one side.
enum class ChildSide { left, right };
enum ConditionChildKind : std::int32_t {
  interiorChild = 0,     // an operator
  fieldLeafChild = 1,    // a leaf whose value refers to a field
  singleLeafChild = 2,   // a leaf whose value is a constant
  noChild = 3,
  emptyChild = 4         // a node that is neither yet
};
// 0 and the kind through `kind`; 802 for a child of another node kind, 803
// for a leaf whose value is missing or neither a field nor a constant
// (`kind` is then not written).
DbError childKind(const DbJoinCondition& node, ChildSide side, ConditionChildKind* kind);

// ---- Walks ----------------------------------------------------------------------

// Clears the visited marks of `node` and of every join (operator) below it:
// 0; 801 (802) when `node` is not interior or a child is neither interior,
// a leaf nor absent, 11 below kMaxJoinTreeDepth; the walk stops there.
DbError resetVisited(DbJoinTree& node);
DbError resetVisited(DbJoinCondition& node);

// The joins of the tree in post-order (left subtree, right subtree, join),
// each once; leaves never come. firstJoin starts a new walk (clearing the
// marks), nextJoin gives the next join through `join`: 0; 500 after the
// root has come; 801 for a node that is not a join or a child that is
// neither a join, a table nor (on the right) absent; 11 for a join without a
// left child (recorded as an assertion) and for a descent deeper than
// kMaxJoinTreeDepth.
DbError firstJoin(DbJoinTree& root, DbJoinTree** join);
DbError nextJoin(DbJoinTree& root, DbJoinTree** join);

// The interior nodes of a link condition in post-order, each once (a
// condition that is a single leaf gives that leaf): 0; 500 after the root has
// come. A child that is not interior counts as a leaf. firstCondition clears
// the root's mark and resets its interior children, answering resetVisited's
// failures; nextCondition answers 11 for a descent deeper than
// kMaxJoinTreeDepth.
DbError firstCondition(DbJoinCondition& root, DbJoinCondition** condition);
DbError nextCondition(DbJoinCondition& root, DbJoinCondition** condition);

// One node in its own allocation (createRecord, freeRecord of host_records.h).
template <>
struct HostRecord<DbJoinTree> {
  static void construct(DbJoinTree* node) { constructJoinTree(node); }
  static void destroy(DbJoinTree* node) { destroyJoinTree(node); }
};
template <>
struct HostRecord<DbJoinCondition> {
  static void construct(DbJoinCondition* node) { constructJoinCondition(node); }
  static void destroy(DbJoinCondition* node) { destroyJoinCondition(node); }
};

}  // namespace vldb

#endif  // VLDB_MODEL_JOIN_TREE_H_
