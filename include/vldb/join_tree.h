/* The join tree of a query request: how the query's tables are joined.
 *
 * A DbJoinTree is a binary tree whose interior nodes are joins (with a join
 * type) and whose leaves are tables. Each join carries its link condition as
 * a second binary tree of DbJoinCondition nodes, whose interior nodes are
 * operators (operatorCode) and whose leaves are values: a DbValue that
 * refers to a field (kindField) or holds a constant (kindSingle).
 *
 * Both node records are 56 bytes and a binary interface: the host builds its
 * trees in exactly this layout and the driver copies them into nodes of its
 * own. Of a host's node the driver reads only joinType or operatorCode,
 * left, right, table or value, conditions and nodeKind; size, parent,
 * visited and the reserved members are the driver's own in its copies (a
 * host need not set them). The offsets asserted below are those of the
 * 32-bit production build; a 64-bit build keeps the same members with
 * 8-byte pointers.
 *
 * A tree is used by one thread at a time: the walk over it keeps its state
 * in the nodes' visited marks. A tree may nest at most 256 nodes with
 * children (joins, or operators) on any path from its root; the driver
 * refuses a deeper one (see the README's query input limits).
 */
#ifndef VLDB_JOIN_TREE_H_
#define VLDB_JOIN_TREE_H_

#include <stddef.h>
#include <stdint.h>

#include <vldb/vldb.h>
#include <vldb/values.h>

struct TableInfo;

/* DbJoinTree::nodeKind and DbJoinCondition::nodeKind. */
enum JoinNodeKind {
  JoinNode_Interior = 0,  /* a join, or an operator of a condition */
  JoinNode_Leaf = 1,      /* a table, or a value of a condition */
  JoinNode_Empty = 2      /* a new node, neither yet */
};

/* DbJoinCondition::operatorCode of a link between two fields. */
enum LinkOperator {
  LinkOperator_Equal = 4,
  LinkOperator_NotEqual = 8,
  LinkOperator_LessThan = 16,
  LinkOperator_LessOrEqual = 32,
  LinkOperator_GreaterThan = 64,
  LinkOperator_GreaterOrEqual = 128,
  LinkOperator_New = 4096  /* the operator of a condition node not yet set */
};

struct DbJoinCondition;

/* A node of the join tree: a join of its two children, or a table. */
struct DbJoinTree {
  uint32_t size;              /* 56 */
  int32_t joinType;           /* of a join */
  DbJoinTree* left;           /* owned, or null */
  DbJoinTree* right;          /* owned, or null */
  TableInfo* table;           /* of a leaf; not owned */
  void* ownedArray;           /* freed with the node; null in the driver's nodes */
  DbJoinCondition* conditions;  /* of a join: its link condition; owned, or null */
  DbJoinTree* parent;         /* null at the root */
  int16_t reserved1;          /* 0 */
  int16_t reserved2;          /* 0 */
  int16_t visited;            /* walk mark */
  uint16_t padding1;
  int32_t nodeKind;           /* JoinNodeKind */
  int32_t reserved3;          /* 0 */
  int16_t reserved4;          /* 0 */
  uint8_t padding2[6];
};

/* A node of a join's link condition: an operator of its two children, or a
 * value (a field reference or a constant). */
struct DbJoinCondition {
  uint32_t size;              /* 56 */
  int32_t operatorCode;       /* LinkOperator; LinkOperator_New in a new node */
  DbJoinCondition* left;      /* owned, or null */
  DbJoinCondition* right;     /* owned, or null */
  DbValue* value;             /* of a leaf; owned */
  void* ownedArray;           /* freed with the node; null in the driver's nodes */
  DbJoinCondition* parent;    /* null at the root */
  int32_t reserved1;          /* 0 */
  int16_t reserved2;          /* 0 */
  int16_t reserved3;          /* 0 */
  int16_t visited;            /* walk mark */
  uint16_t padding1;
  int32_t nodeKind;           /* JoinNodeKind */
  uint8_t unused[12];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(DbJoinTree, size) == 0, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, joinType) == 4, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, left) == 8, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, right) == 12, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, table) == 16, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, ownedArray) == 20, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, conditions) == 24, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, parent) == 28, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, reserved1) == 32, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, reserved2) == 34, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, visited) == 36, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, padding1) == 38, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, nodeKind) == 40, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, reserved3) == 44, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, reserved4) == 48, "DbJoinTree layout");
static_assert(offsetof(DbJoinTree, padding2) == 50, "DbJoinTree layout");
static_assert(sizeof(DbJoinTree) == 56, "DbJoinTree layout");
static_assert(offsetof(DbJoinCondition, size) == 0, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, operatorCode) == 4, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, left) == 8, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, right) == 12, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, value) == 16, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, ownedArray) == 20, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, parent) == 24, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, reserved1) == 28, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, reserved2) == 32, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, reserved3) == 34, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, visited) == 36, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, padding1) == 38, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, nodeKind) == 40, "DbJoinCondition layout");
static_assert(offsetof(DbJoinCondition, unused) == 44, "DbJoinCondition layout");
static_assert(sizeof(DbJoinCondition) == 56, "DbJoinCondition layout");
#endif

#endif /* VLDB_JOIN_TREE_H_ */
