// The join tree's nodes, copies, leaves and walks (see join_tree.h).
//
// The two trees share their shape: what differs is what a leaf holds (a
// table, or an owned value), what a node owns besides its children (a join
// its link condition, a condition node its value) and the code of a
// malformed node. The shared parts are written once over both node types.

#include "model/join_tree.h"

#include <cstring>

#include "model/db_value.h"
#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kSource = "dbjointree";

// The primary template has no definition; a code exists only for the two node types specialized
// below: 801 for join nodes and 802 for condition nodes.
template <class Node>
constexpr DbError malformed();
template <>
constexpr DbError malformed<DbJoinTree>() { return DbError_MalformedJoinTree; }
template <>
constexpr DbError malformed<DbJoinCondition>() { return DbError_MalformedJoinCondition; }

// Returns the child pointer itself by reference, so addLeaf and newChild can link a node by
// assigning through it. The const overload below gives only the pointer's value.
template <class Node>
Node*& child(Node& node, ChildSide side) {
  return side == ChildSide::left ? node.left : node.right;
}
template <class Node>
const Node* child(const Node& node, ChildSide side) {
  return side == ChildSide::left ? node.left : node.right;
}

// Left comes before right. Copies and resets take the sides in this order, and nextCondition
// relies on it to bring the left subtree out first.
constexpr ChildSide kSides[] = {ChildSide::left, ChildSide::right};

// These overloads hide the one difference between leaves from the shared templates: a join leaf
// refers to a table it does not own, while a condition leaf owns its value and frees it in
// releaseOwned.
TableInfo* leafContent(const DbJoinTree& leaf) { return leaf.table; }
DbValue* leafContent(const DbJoinCondition& leaf) { return leaf.value; }
void setLeafContent(DbJoinTree& leaf, TableInfo* table) { leaf.table = table; }
void setLeafContent(DbJoinCondition& leaf, DbValue* value) { leaf.value = value; }

// Declared ahead because freeSubtree and releaseOwned call each other. The nesting ends after one
// step: a join node frees its conditions as a second subtree, and a condition node owns no further
// tree.
void releaseOwned(DbJoinTree& node);
void releaseOwned(DbJoinCondition& node);

// Frees a whole subtree without recursion, so no tree is too deep to free:
// while a node has a left child, that child is rotated up above it; a node
// without one is freed and its right subtree taken next.
template <class Node>
void freeSubtree(Node* node) {
  while (node != nullptr) {
    // For a join J with leaves a and b, the first round makes J the right child of a and clears
    // J's left. Then a is freed, J follows as its right child, and b comes last. Each rotation
    // only relinks nodes, so none is lost or met again after it is freed.
    if (Node* left = node->left) {
      node->left = left->right;
      left->right = node;
      node = left;
      continue;
    }
    // The right pointer must be read before the node is freed, as it is the only way on to the
    // rest of the tree.
    Node* right = node->right;
    releaseOwned(*node);
    hostFree(node);
    node = right;
  }
}

// What a node owns besides its children.
void releaseOwned(DbJoinTree& node) {
  // The link condition is a tree of its own type and is freed by the same loop. The table pointer
  // is left alone because the node does not own it.
  freeSubtree(node.conditions);
  hostFree(node.ownedArray);
  node.conditions = nullptr;
  node.ownedArray = nullptr;
}

void releaseOwned(DbJoinCondition& node) {
  destroyValue(node.value);
  hostFree(node.ownedArray);
  node.value = nullptr;
  node.ownedArray = nullptr;
}

template <class Node>
void destroyNode(Node* node) {
  if (node == nullptr) return;
  freeSubtree(node->left);
  freeSubtree(node->right);
  // The children are cleared here and the owned members in releaseOwned, so the node, which stays
  // allocated, holds no dangling pointers and destroying it again frees nothing twice.
  node->left = node->right = nullptr;
  releaseOwned(*node);
}

template <class Node, class Content>
DbError addLeaf(Node& node, ChildSide side, Content content) {
  if (node.nodeKind == JoinNode_Leaf) return malformed<Node>();
  // An empty node turns interior at this point and stays so even when the occupied slot or a
  // failed allocation below ends the call.
  node.nodeKind = JoinNode_Interior;
  Node*& slot = child(node, side);
  if (slot != nullptr) return malformed<Node>();
  Node* leaf = createRecord<Node>();
  if (leaf == nullptr) return DbError_OutOfMemory;
  leaf->parent = &node;
  leaf->nodeKind = JoinNode_Leaf;
  setLeafContent(*leaf, content);
  // The leaf is linked only once it is complete. A failure further up therefore leaves the node's
  // children as they were and the content with the caller.
  slot = leaf;
  return DbError_Success;
}

template <class Node, class Content>
DbError leafOf(const Node& node, ChildSide side, Content* content) {
  // A missing child is no error: it answers 0 with null content. Only a child that is present but
  // no leaf is malformed, and then the content is not written.
  const Node* leaf = child(node, side);
  if (leaf != nullptr && leaf->nodeKind != JoinNode_Leaf) return malformed<Node>();
  *content = leaf != nullptr ? leafContent(*leaf) : nullptr;
  return DbError_Success;
}

// A new empty child on that side, to be copied into.
template <class Node>
DbError newChild(Node& node, ChildSide side, Node** created) {
  *created = createRecord<Node>();
  if (*created == nullptr) return DbError_OutOfMemory;
  (*created)->parent = &node;
  // The child is linked before anything is copied into it. When a deeper copy fails, freeing the
  // root in copyTree thus reaches every node made so far.
  child(node, side) = *created;
  return DbError_Success;
}

template <class Node>
DbError resetFrom(Node& node, int depth);

// Resets the joins (operators) below `node`, which is at `depth`.
template <class Node>
DbError resetChildren(Node& node, int depth) {
  for (ChildSide side : kSides) {
    Node* next = child(node, side);
    // Leaves carry no mark the walks depend on and are passed over. An empty child is neither a
    // leaf nor interior, so it is refused.
    if (next == nullptr || next->nodeKind == JoinNode_Leaf) continue;
    if (next->nodeKind != JoinNode_Interior) return malformed<Node>();
    DbError result = resetFrom(*next, depth + 1);
    if (result != DbError_Success) return result;
  }
  return DbError_Success;
}

template <class Node>
DbError resetFrom(Node& node, int depth) {
  if (node.nodeKind != JoinNode_Interior) return malformed<Node>();
  // The depth check also ends the descent when child pointers loop back. The root counts as 1, so
  // a chain of 256 interior nodes passes and the 257th answers 11.
  if (depth > kMaxJoinTreeDepth) return DbError_GeneralFailure;
  node.visited = 0;
  return resetChildren(node, depth);
}

DbError copyConditionNode(const DbJoinCondition& source, int depth, DbJoinCondition& node) {
  if (depth > kMaxJoinTreeDepth) return DbError_GeneralFailure;
  node.nodeKind = source.nodeKind;
  node.operatorCode = source.operatorCode;
  // Sides that childKind reports as absent or empty match neither branch below and stay null in
  // the copy. The array at ownedArray is not carried over either.
  for (ChildSide side : kSides) {
    ConditionChildKind kind = noChild;
    DbError result = childKind(source, side, &kind);
    if (result != DbError_Success) return result;
    const DbJoinCondition* from = child(source, side);
    if (kind == interiorChild) {
      DbJoinCondition* copy = nullptr;
      result = newChild(node, side, &copy);
      if (result == DbError_Success) result = copyConditionNode(*from, depth + 1, *copy);
    } else if (kind == fieldLeafChild || kind == singleLeafChild) {
      // Both leaf kinds imply a non-null value, since childKind answers 803 for a leaf without
      // one.
      DbValue* value = createValueCopy(from->value);
      if (value == nullptr) return DbError_OutOfMemory;
      result = addLeaf(node, side, value);
      // addLeaf takes the value over only on success, so on failure it is still owned here and
      // would leak without this call.
      if (result != DbError_Success) destroyValue(value);
    }
    if (result != DbError_Success) return result;
  }
  return DbError_Success;
}

DbError copyJoinNode(const DbJoinTree& source, int depth, DbJoinTree& node) {
  if (depth > kMaxJoinTreeDepth) return DbError_GeneralFailure;
  node.nodeKind = source.nodeKind;
  node.joinType = source.joinType;
  if (source.nodeKind == JoinNode_Interior) {
    for (ChildSide side : kSides) {
      const DbJoinTree* from = child(source, side);
      if (from == nullptr) continue;
      // Starts as the failure, so a child that is neither a leaf nor interior falls through both
      // branches and answers 801.
      DbError result = malformed<DbJoinTree>();
      if (from->nodeKind == JoinNode_Leaf) {
        // Only the table pointer is carried over: the copied leaf refers to the same table as the
        // source, which must outlive the copy.
        result = addLeaf(node, side, from->table);
      } else if (from->nodeKind == JoinNode_Interior) {
        DbJoinTree* copy = nullptr;
        result = newChild(node, side, &copy);
        if (result == DbError_Success) result = copyJoinNode(*from, depth + 1, *copy);
      }
      if (result != DbError_Success) return result;
    }
  }
  if (source.conditions != nullptr) {
    node.conditions = createRecord<DbJoinCondition>();
    if (node.conditions == nullptr) return DbError_OutOfMemory;
    // Depth starts again at 1, because each link condition has its own limit of kMaxJoinTreeDepth,
    // however deep its join lies.
    return copyConditionNode(*source.conditions, 1, *node.conditions);
  }
  return DbError_Success;
}

// The copy comes whole or not at all: the nested value and field copies
// leave a member empty when an allocation fails, which the thread's failure
// count gives away.
template <class Node, class CopyNode>
DbError copyTree(const Node* source, Node** copy, CopyNode copyNode) {
  *copy = nullptr;
  // The count is compared, not reset, so failures from earlier work on this thread do not matter.
  // If it stood at 3 before and is 4 afterwards, something in this copy was cut short and the
  // whole tree is given up with 10.
  const long failuresBefore = hostAllocationFailuresOnThisThread();
  Node* root = createRecord<Node>();
  if (root == nullptr) return DbError_OutOfMemory;
  DbError result = source != nullptr ? copyNode(*source, 1, *root) : DbError_Success;
  if (result == DbError_Success && hostAllocationFailuresOnThisThread() != failuresBefore)
    result = DbError_OutOfMemory;
  if (result != DbError_Success) {
    freeRecord(root);
    return result;
  }
  *copy = root;
  return DbError_Success;
}

}  // namespace

// ---- Nodes ----------------------------------------------------------------------

void constructJoinTree(DbJoinTree* node) {
  std::memset(node, 0, sizeof *node);
  node->size = sizeof(DbJoinTree);
  node->nodeKind = JoinNode_Empty;
}

void constructJoinCondition(DbJoinCondition* node) {
  std::memset(node, 0, sizeof *node);
  node->size = sizeof(DbJoinCondition);
  node->operatorCode = LinkOperator_New;
  node->nodeKind = JoinNode_Empty;
}

void destroyJoinTree(DbJoinTree* node) { destroyNode(node); }
void destroyJoinCondition(DbJoinCondition* node) { destroyNode(node); }

DbError copyJoinTree(const DbJoinTree* source, DbJoinTree** copy) {
  return copyTree(source, copy, copyJoinNode);
}

DbError copyJoinCondition(const DbJoinCondition* source, DbJoinCondition** copy) {
  return copyTree(source, copy, copyConditionNode);
}

// ---- Leaves ---------------------------------------------------------------------

DbError addLeftLeaf(DbJoinTree& node, TableInfo* table) {
  return addLeaf(node, ChildSide::left, table);
}
DbError addRightLeaf(DbJoinTree& node, TableInfo* table) {
  return addLeaf(node, ChildSide::right, table);
}
DbError addLeftLeaf(DbJoinCondition& node, DbValue* value) {
  return addLeaf(node, ChildSide::left, value);
}
DbError addRightLeaf(DbJoinCondition& node, DbValue* value) {
  return addLeaf(node, ChildSide::right, value);
}

DbError leftLeafTable(const DbJoinTree& node, TableInfo** table) {
  return leafOf(node, ChildSide::left, table);
}
DbError rightLeafTable(const DbJoinTree& node, TableInfo** table) {
  return leafOf(node, ChildSide::right, table);
}
DbError leftLeafValue(const DbJoinCondition& node, DbValue** value) {
  return leafOf(node, ChildSide::left, value);
}
DbError rightLeafValue(const DbJoinCondition& node, DbValue** value) {
  return leafOf(node, ChildSide::right, value);
}

// The node kind decides first, and only a leaf is judged by its value. An empty child is accepted
// here, unlike in the walks over joins, which refuse it.
DbError childKind(const DbJoinCondition& node, ChildSide side, ConditionChildKind* kind) {
  const DbJoinCondition* next = child(node, side);
  if (next == nullptr) {
    *kind = noChild;
    return DbError_Success;
  }
  switch (next->nodeKind) {
    case JoinNode_Interior: *kind = interiorChild; return DbError_Success;
    case JoinNode_Empty: *kind = emptyChild; return DbError_Success;
    case JoinNode_Leaf:
      if (next->value != nullptr && next->value->kind == kindField) {
        *kind = fieldLeafChild;
        return DbError_Success;
      }
      if (next->value != nullptr && next->value->kind == kindSingle) {
        *kind = singleLeafChild;
        return DbError_Success;
      }
      return DbError_BadConditionValue;
    default: return DbError_MalformedJoinCondition;
  }
}

// ---- Walks ----------------------------------------------------------------------

DbError resetVisited(DbJoinTree& node) { return resetFrom(node, 1); }
DbError resetVisited(DbJoinCondition& node) { return resetFrom(node, 1); }

// The root's mark is cleared directly and its interior children are reset from depth 2, so the
// shape of the root itself is judged by nextJoin. With a missing left child the reset is skipped
// and nextJoin answers 11.
DbError firstJoin(DbJoinTree& root, DbJoinTree** join) {
  root.visited = 0;
  const DbJoinTree* left = root.left;
  // A left child that is neither a join nor a table is nextJoin's to report.
  if (root.nodeKind == JoinNode_Interior && left != nullptr &&
      (left->nodeKind == JoinNode_Interior || left->nodeKind == JoinNode_Leaf)) {
    for (ChildSide side : kSides) {
      DbJoinTree* next = child(root, side);
      if (next == nullptr || next->nodeKind != JoinNode_Interior) continue;
      DbError result = resetFrom(*next, 2);
      if (result != DbError_Success) return result;
    }
  }
  return nextJoin(root, join);
}

// Every call starts again at the root and goes down to the first join whose interior children are
// all visited. For J1 with left join J2 and right leaf c, the first call gives J2, the second J1,
// and the third finds the root marked and answers 500. The marks must not be changed between
// calls.
DbError nextJoin(DbJoinTree& root, DbJoinTree** join) {
  if (root.visited != 0) return DbError_NoMoreNodes;
  DbJoinTree* node = &root;
  for (int depth = 1;; ++depth) {
    // Bounds the descent when an unvisited join is its own descendant; without it the loop would
    // never end.
    if (depth > kMaxJoinTreeDepth) return DbError_GeneralFailure;
    if (node->nodeKind != JoinNode_Interior) return DbError_MalformedJoinTree;
    DbJoinTree* left = node->left;
    if (left == nullptr) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      return DbError_GeneralFailure;
    }
    if (left->nodeKind == JoinNode_Interior && left->visited == 0) {
      node = left;
      continue;
    }
    if (left->nodeKind != JoinNode_Interior && left->nodeKind != JoinNode_Leaf)
      return DbError_MalformedJoinTree;
    DbJoinTree* right = node->right;
    if (right != nullptr && right->nodeKind == JoinNode_Interior && right->visited == 0) {
      node = right;
      continue;
    }
    if (right != nullptr && right->nodeKind != JoinNode_Interior &&
        right->nodeKind != JoinNode_Leaf)
      return DbError_MalformedJoinTree;
    // Marked only after both sides have been checked, so a malformed join is not skipped by the
    // next call but reported again.
    node->visited = 1;
    *join = node;
    return DbError_Success;
  }
}

DbError firstCondition(DbJoinCondition& root, DbJoinCondition** condition) {
  // Whatever the root's kind, the walk descends into its interior children.
  root.visited = 0;
  // Calls resetChildren and not resetFrom, because resetFrom would refuse a root that is a single
  // leaf with 802.
  DbError result = resetChildren(root, 1);
  return result != DbError_Success ? result : nextCondition(root, condition);
}

DbError nextCondition(DbJoinCondition& root, DbJoinCondition** condition) {
  if (root.visited != 0) return DbError_NoMoreNodes;
  DbJoinCondition* node = &root;
  for (int depth = 1;; ++depth) {
    if (depth > kMaxJoinTreeDepth) return DbError_GeneralFailure;
    DbJoinCondition* next = nullptr;
    for (ChildSide side : kSides) {
      DbJoinCondition* candidate = child(*node, side);
      if (candidate != nullptr && candidate->nodeKind == JoinNode_Interior &&
          candidate->visited == 0) {
        next = candidate;
        break;
      }
    }
    // Nothing interior is left unvisited below, so this node is next in post-order. A root that is
    // a lone leaf ends up here at once and is returned itself.
    if (next == nullptr) {
      node->visited = 1;
      *condition = node;
      return DbError_Success;
    }
    node = next;
  }
}

}  // namespace vldb
