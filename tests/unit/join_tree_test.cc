// The join tree: new nodes byte by byte, leaves, child kinds, copies of host
// trees (whole, or refused with nothing left behind), the post-order walks
// over joins and link conditions of every shape, the depth limit, trees too
// deep for any stack, and running out of memory at every allocation of a
// copy.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "model/db_value.h"
#include "model/join_tree.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// Host trees written as text. A join tree: "(L R)" a join of L and R, a
// letter a table of that alias, "_" no child, "!" an empty node, "?" a node
// of kind 9; a join may carry a link condition as "(L R : C)". A condition:
// "(L op R)" with op '=' (4), '<' (16), '&' and '|' (operators the link
// conversion skips), a letter a field reference, a digit a constant, "~" a
// range value, "^" a leaf without a value, and "_", "!", "?" as above.
//
// The host's nodes carry junk in every member the driver does not read, so
// a copy that took any of them would show it (or crash on ownedArray).
class HostTrees {
 public:
  DbJoinTree* join(const std::string& text) {
    // The position has to reach the end of the text, so a mistyped tree with trailing characters
    // fails here instead of being tested in a shortened form. The node returned belongs to this
    // object and must not be freed by the test.
    std::size_t at = 0;
    DbJoinTree* root = parseJoin(text, at);
    EXPECT_EQ(at, text.size()) << text;
    return root;
  }
  DbJoinCondition* condition(const std::string& text) {
    std::size_t at = 0;
    DbJoinCondition* root = parseCondition(text, at);
    EXPECT_EQ(at, text.size()) << text;
    return root;
  }

  // Joins label themselves by the aliases of their tables, in order.
  std::string label(const DbJoinTree* node) const {
    if (node == nullptr) return "";
    // A leaf gives the alias its table was registered under, or "#" for a table that did not come
    // from here. Copies share the host's table pointers, so they get the same labels as the host's
    // tree.
    if (node->nodeKind == JoinNode_Leaf) {
      auto found = aliases_.find(node->table);
      return found != aliases_.end() ? found->second : "#";
    }
    // A missing child adds nothing: "(a _)" is labelled "a", and "((a b) (c d))" is labelled
    // "abcd".
    return label(node->left) + label(node->right);
  }

  // Conditions as written (the node kinds "!" and "?" included).
  static std::string text(const DbJoinCondition* node) {
    if (node == nullptr) return "_";
    // Writes the same notation that parseCondition reads, so a copy can be compared with the text
    // it came from.
    switch (node->nodeKind) {
      case JoinNode_Interior:
        return "(" + text(node->left) + operatorText(node->operatorCode) + text(node->right) + ")";
      case JoinNode_Empty: return "!";
      case JoinNode_Leaf: return valueText(node->value);
      default: return "?";
    }
  }

  TableInfo* table(char alias) {
    // The address serves as the key for the alias and as the link from the leaf, so the table must
    // not move; a deque keeps its elements in place when it grows at the end.
    TableInfo& table = tables_.emplace_back();
    constructTableInfo(&table);
    aliases_[&table] = std::string(1, alias);
    return &table;
  }

  ~HostTrees() {
    // Constructing a table allocates its property collection, which is released here. The nodes
    // need no such step, as they live in the deques and were not allocated by the driver.
    for (TableInfo& table : tables_) destroyTableInfo(&table);
  }

 private:
  template <class Node>
  Node* hostNode(std::deque<Node>& nodes, std::int32_t kind) {
    Node& node = nodes.emplace_back();
    // Fills the whole node, padding included, before the members that matter are set. Size, parent
    // and visited stay junk. A walk over a host tree therefore works only if it clears the marks
    // first and never climbs by the parent pointer.
    std::memset(&node, 0xAB, sizeof node);
    node.left = node.right = nullptr;
    clearContent(node);
    node.nodeKind = kind;
    return &node;
  }
  // Overloads for the two node types, so that hostNode can clear the pointers specific to each
  // one; left as junk they would be followed.
  static void clearContent(DbJoinTree& node) {
    node.table = nullptr;
    node.conditions = nullptr;
  }
  static void clearContent(DbJoinCondition& node) { node.value = nullptr; }

  // Recursive descent with one shared position: each call moves it past the text it consumed, so
  // the caller goes on right behind the child. A text that ends too early makes s.at throw rather
  // than read past the end.
  DbJoinTree* parseJoin(const std::string& s, std::size_t& at) {
    const char c = s.at(at++);
    if (c == '_') return nullptr;
    if (c == '!') return hostNode(joins_, JoinNode_Empty);
    if (c == '?') return hostNode(joins_, 9);
    DbJoinTree* node = hostNode(joins_, c == '(' ? JoinNode_Interior : JoinNode_Leaf);
    node->joinType = 1;
    if (c != '(') {
      node->table = table(c);
      return node;
    }
    node->left = parseJoin(s, at);
    EXPECT_EQ(s.at(at++), ' ');
    node->right = parseJoin(s, at);
    // After the right child comes either the closing parenthesis or a space that opens " : " and a
    // link condition, so one character decides.
    if (s.at(at) == ' ') {
      at += 3;  // " : "
      node->conditions = parseCondition(s, at);
    }
    EXPECT_EQ(s.at(at++), ')');
    return node;
  }

  // Works like parseJoin, except that the operator stands directly between the children without
  // spaces. For "(x=1)" the left child takes x at position 1, the operator is at 2, the right
  // child takes the 1 at position 3, and the parenthesis closes at 4.
  DbJoinCondition* parseCondition(const std::string& s, std::size_t& at) {
    const char c = s.at(at++);
    if (c == '_') return nullptr;
    if (c == '!') return hostNode(conditions_, JoinNode_Empty);
    if (c == '?') return hostNode(conditions_, 9);
    DbJoinCondition* node = hostNode(conditions_, c == '(' ? JoinNode_Interior : JoinNode_Leaf);
    if (c != '(') {
      node->value = leafValue(c);
      return node;
    }
    node->left = parseCondition(s, at);
    node->operatorCode = operatorCode(s.at(at++));
    node->right = parseCondition(s, at);
    EXPECT_EQ(s.at(at++), ')');
    return node;
  }

  DbValue* leafValue(char c) {
    if (c == '^') return nullptr;
    // Starts with no kind and no data. The range value "~" gets only its kind and keeps the null
    // data, so reading its contents would crash.
    DbValue& value = values_.emplace_back(DbValue{sizeof(DbValue), kindNone, notSetValue, nullptr});
    if (c == '~') {
      value.kind = kindRange;
    } else if (c >= '0' && c <= '9') {
      value.kind = kindSingle;
      value.valueType = int32sValue;
      value.data = &numbers_.emplace_back(c - '0');
    } else {
      FieldInfo& field = fields_.emplace_back();
      constructFieldInfo(&field);
      // A one-character string may keep its text inside the string object itself, so data() stays
      // valid only while that object does not move, which the deque ensures.
      field.fieldName = names_.emplace_back(1, static_cast<char16_t>(c)).data();
      value.kind = kindField;
      value.data = &field;
    }
    return &value;
  }

  static std::int32_t operatorCode(char op) {
    switch (op) {
      case '=': return LinkOperator_Equal;
      case '<': return LinkOperator_LessThan;
      case '&': return 1;
      // Stands for '|', but any other character ends up here too.
      default: return 2;
    }
  }
  static std::string operatorText(std::int32_t code) {
    switch (code) {
      case LinkOperator_Equal: return "=";
      case LinkOperator_LessThan: return "<";
      case 1: return "&";
      case 2: return "|";
      // An unknown code prints its number, so a copy that picked up junk shows which value it got.
      default: return "op" + std::to_string(code);
    }
  }
  static std::string valueText(const DbValue* value) {
    if (value == nullptr) return "^";
    if (value->kind == kindSingle)
      return std::to_string(*static_cast<const std::int32_t*>(value->data));
    // A field reference without data is not followed; it prints as "~", like a range value.
    if (value->kind == kindField && value->data != nullptr)
      return utf8FromWide(wideView(static_cast<const FieldInfo*>(value->data)->fieldName));
    return "~";
  }

  // Deques, not vectors: nodes, values and fields point to each other, and a vector would move
  // them while the tree is still growing.
  std::deque<DbJoinTree> joins_;
  std::deque<DbJoinCondition> conditions_;
  std::deque<TableInfo> tables_;
  std::deque<FieldInfo> fields_;
  std::deque<DbValue> values_;
  std::deque<std::int32_t> numbers_;
  std::deque<std::u16string> names_;
  std::map<const TableInfo*, std::string> aliases_;
};

// What a walk gave: the nodes in order and the code that ended it.
struct Walk {
  std::vector<std::string> nodes;
  // 500 when the walk gave its last node, otherwise the error that stopped it.
  DbError end;
};

Walk walkJoins(const HostTrees& trees, DbJoinTree& root) {
  Walk walk{{}, 0};
  DbJoinTree* join = nullptr;
  // The limit of 1000 nodes ends a walk that never finishes. In that case the end code stays 0,
  // which none of the expectations accepts, so an endless walk fails the test instead of hanging
  // it.
  for (walk.end = firstJoin(root, &join); walk.end == 0 && walk.nodes.size() < 1000;
       walk.end = nextJoin(root, &join))
    walk.nodes.push_back(trees.label(join));
  return walk;
}

Walk walkConditions(DbJoinCondition& root) {
  Walk walk{{}, 0};
  DbJoinCondition* condition = nullptr;
  // Bounded in the same way as the join walk.
  for (walk.end = firstCondition(root, &condition); walk.end == 0 && walk.nodes.size() < 1000;
       walk.end = nextCondition(root, &condition))
    walk.nodes.push_back(HostTrees::text(condition));
  return walk;
}

// Frees a copy when the test ends.
struct CopiedJoinTree {
  DbJoinTree* root = nullptr;
  // Runs also when an ASSERT leaves the test early. After a refused copy the root is null, and
  // freeRecord is called with that.
  ~CopiedJoinTree() { freeRecord(root); }
};
struct CopiedCondition {
  DbJoinCondition* root = nullptr;
  ~CopiedCondition() { freeRecord(root); }
};

// Every parent pointer of a copy names the node that holds the child.
bool parentsAreSet(const DbJoinCondition* node) {
  if (node == nullptr) return true;
  for (const DbJoinCondition* child : {node->left, node->right})
    if (child != nullptr && (child->parent != node || !parentsAreSet(child))) return false;
  return true;
}
bool parentsAreSet(const DbJoinTree* node) {
  if (node == nullptr) return true;
  // A condition tree hangs on its join without pointing back: the parent of its root must be null,
  // and below that the rule for children applies.
  if (node->conditions != nullptr && (node->conditions->parent != nullptr ||
                                      !parentsAreSet(node->conditions)))
    return false;
  for (const DbJoinTree* child : {node->left, node->right})
    if (child != nullptr && (child->parent != node || !parentsAreSet(child))) return false;
  return true;
}

// ---- New nodes ------------------------------------------------------------------

template <class Node>
std::vector<unsigned char> bytesOf(const Node& node) {
  // Compares storage and not members, so that padding counts as well.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&node);
  return {bytes, bytes + sizeof node};
}

TEST(JoinTreeNodes, NewNodesAreZeroButTheirSizeKindAndOperator) {
  // Padding included: a new node is what the host's nodes look like.
  DbJoinTree join;
  // Starts from junk, so the constructor has to write every byte; one it leaves out keeps 0xCD and
  // differs from the expected zero.
  std::memset(&join, 0xCD, sizeof join);
  constructJoinTree(&join);
  DbJoinTree expectedJoin;
  std::memset(&expectedJoin, 0, sizeof expectedJoin);
  expectedJoin.size = sizeof(DbJoinTree);
  expectedJoin.nodeKind = JoinNode_Empty;
  EXPECT_EQ(bytesOf(join), bytesOf(expectedJoin));

  DbJoinCondition condition;
  std::memset(&condition, 0xCD, sizeof condition);
  constructJoinCondition(&condition);
  DbJoinCondition expectedCondition;
  std::memset(&expectedCondition, 0, sizeof expectedCondition);
  expectedCondition.size = sizeof(DbJoinCondition);
  // Plain numbers, so renumbering the operator or node kind constants fails here instead of
  // passing unnoticed on both sides.
  expectedCondition.operatorCode = 4096;
  expectedCondition.nodeKind = 2;
  EXPECT_EQ(bytesOf(condition), bytesOf(expectedCondition));
  // The 56 bytes hold only for four-byte pointers; with wider ones both nodes are larger.
  if (sizeof(void*) == 4) {
    EXPECT_EQ(join.size, 56u);
    EXPECT_EQ(condition.size, 56u);
  }
}

// ---- Leaves -----------------------------------------------------------------------

TEST(JoinTreeLeaves, AddingLeavesMakesAJoinAndKeepsTheFirstLeafOfASide) {
  HostTrees trees;
  TableInfo* a = trees.table('a');
  TableInfo* b = trees.table('b');
  DbJoinTree* node = createRecord<DbJoinTree>();
  ASSERT_NE(node, nullptr);
  // The node starts empty and becomes a join with its first leaf; the leaf gets its parent pointer
  // in the same call.
  EXPECT_EQ(addLeftLeaf(*node, a), 0);
  EXPECT_EQ(node->nodeKind, JoinNode_Interior);
  ASSERT_NE(node->left, nullptr);
  EXPECT_EQ(node->left->nodeKind, JoinNode_Leaf);
  EXPECT_EQ(node->left->parent, node);
  // A side takes one leaf. The refused call must keep the first one, which the lookups below
  // confirm by finding a on the left and b on the right.
  EXPECT_EQ(addLeftLeaf(*node, b), DbError_MalformedJoinTree);
  EXPECT_EQ(addRightLeaf(*node, b), 0);
  EXPECT_EQ(addRightLeaf(*node, a), DbError_MalformedJoinTree);
  TableInfo* left = nullptr;
  TableInfo* right = nullptr;
  EXPECT_EQ(leftLeafTable(*node, &left), 0);
  EXPECT_EQ(rightLeafTable(*node, &right), 0);
  EXPECT_EQ(left, a);
  EXPECT_EQ(right, b);
  // A leaf takes no children; a node whose child is a join has no leaf there.
  EXPECT_EQ(addLeftLeaf(*node->left, b), DbError_MalformedJoinTree);
  DbJoinTree* root = createRecord<DbJoinTree>();
  ASSERT_NE(root, nullptr);
  // Built by hand, since the leaf functions cannot put a join below another join.
  root->nodeKind = JoinNode_Interior;
  root->left = node;
  node->parent = root;
  // Preset, so that the refused lookup can be seen to leave the out value alone.
  left = a;
  EXPECT_EQ(leftLeafTable(*root, &left), DbError_MalformedJoinTree);
  EXPECT_EQ(left, a);
  // A side without a child is not an error: the lookup succeeds and gives null, unlike the side
  // that holds a join.
  EXPECT_EQ(rightLeafTable(*root, &right), 0);
  EXPECT_EQ(right, nullptr);
  // Takes the nodes below the root with it, but not the tables, which HostTrees destroys later.
  freeRecord(root);
}

TEST(JoinTreeLeaves, ConditionLeavesOwnTheirValueOnlyOnceAdded) {
  DbJoinCondition* node = createRecord<DbJoinCondition>();
  ASSERT_NE(node, nullptr);
  DbValue* first = createValue(int32sValue);
  DbValue* second = createValue(int32sValue);
  EXPECT_EQ(addRightLeaf(*node, first), 0);
  // A refused value is not taken over, on an occupied side or, in the next line, under a leaf. It
  // stays with the caller, who has to destroy it.
  EXPECT_EQ(addRightLeaf(*node, second), DbError_MalformedJoinCondition);
  EXPECT_EQ(addLeftLeaf(*node->right, second), DbError_MalformedJoinCondition);
  DbValue* value = nullptr;
  EXPECT_EQ(rightLeafValue(*node, &value), 0);
  EXPECT_EQ(value, first);
  EXPECT_EQ(leftLeafValue(*node, &value), 0);
  EXPECT_EQ(value, nullptr);
  // Adding leaves does not choose an operator; the node keeps the one it was constructed with.
  EXPECT_EQ(node->operatorCode, LinkOperator_New);
  destroyValue(second);  // still the caller's
  freeRecord(node);      // frees `first` with its leaf
}

TEST(JoinTreeLeaves, OutOfMemoryAddsNoLeaf) {
  DbJoinTree node;
  constructJoinTree(&node);
  failHostAllocationAfter(0);
  EXPECT_EQ(addLeftLeaf(node, nullptr), DbError_OutOfMemory);
  failHostAllocationAfter(-1);
  EXPECT_EQ(node.left, nullptr);
  // The kind has already changed when the allocation fails, so after an out-of-memory answer the
  // node is a join without children, not an empty node.
  EXPECT_EQ(node.nodeKind, JoinNode_Interior);
  // The node is a local variable, so only what it holds is released; freeRecord would try to free
  // the node itself.
  destroyJoinTree(&node);
}

struct ChildKindCase {
  const char* condition;
  // The answer expected for the left side; when it is not 0, the kind in the next member is not
  // compared.
  DbError result;
  ConditionChildKind left;
};

class ChildKindTest : public ::testing::TestWithParam<ChildKindCase> {};

TEST_P(ChildKindTest, ClassifiesTheChildOfEachSide) {
  HostTrees trees;
  const std::string text = GetParam().condition;
  DbJoinCondition* root = trees.condition(text);
  ConditionChildKind kind = emptyChild;
  // A value outside the kinds, so an unwritten result cannot be mistaken for a real one.
  ConditionChildKind untouched = static_cast<ConditionChildKind>(77);
  ConditionChildKind right = untouched;
  // In each case the right side is the join (y=z), so a wrong left child must not disturb the
  // answer for the other side.
  EXPECT_EQ(childKind(*root, ChildSide::right, &right), 0);
  EXPECT_EQ(right, interiorChild);
  kind = untouched;
  EXPECT_EQ(childKind(*root, ChildSide::left, &kind), GetParam().result);
  EXPECT_EQ(kind, GetParam().result == 0 ? GetParam().left : untouched);
}

// An absent child and an empty node are told apart, and both are accepted. An unknown node kind is
// a malformed condition, while a leaf whose value is missing or is a range is reported as a bad
// value.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ChildKindTest,
    ::testing::Values(ChildKindCase{"((x=y)&(y=z))", 0, interiorChild},
                      ChildKindCase{"(x&(y=z))", 0, fieldLeafChild},
                      ChildKindCase{"(1&(y=z))", 0, singleLeafChild},
                      ChildKindCase{"(_&(y=z))", 0, noChild},
                      ChildKindCase{"(!&(y=z))", 0, emptyChild},
                      ChildKindCase{"(?&(y=z))", DbError_MalformedJoinCondition, noChild},
                      ChildKindCase{"(~&(y=z))", DbError_BadConditionValue, noChild},
                      ChildKindCase{"(^&(y=z))", DbError_BadConditionValue, noChild}));

// ---- Join walks -------------------------------------------------------------------

struct JoinWalkCase {
  const char* tree;
  DbError copyResult;                // of the copy
  // The labels expected in order, for the host's tree as well as for a copy that succeeds.
  std::vector<std::string> joins;    // walking the host's tree (and the copy)
  // 500 for a walk that reached its end, otherwise the error that stops it. This can differ from
  // copyResult, as walking and copying check different things.
  DbError end;
};

class JoinWalkTest : public ::testing::TestWithParam<JoinWalkCase> {};

TEST_P(JoinWalkTest, JoinsComeInPostOrderOnceEach) {
  const JoinWalkCase& c = GetParam();
  HostTrees trees;
  DbJoinTree* host = trees.join(c.tree);
  // Taken after the host tree is built, because its tables have allocated already; the difference
  // then counts only what the copy leaves behind.
  const HostAllocationCounts before = hostAllocationCounts();
  CopiedJoinTree copy;
  ASSERT_EQ(copyJoinTree(host, &copy.root), c.copyResult);
  if (c.copyResult != 0) {
    EXPECT_EQ(copy.root, nullptr);
    EXPECT_EQ(hostAllocationCounts().live, before.live);
  } else {
    EXPECT_TRUE(parentsAreSet(copy.root));
    EXPECT_EQ(copy.root->parent, nullptr);
    // Twice: a walk starts afresh however the last one ended.
    for (int pass = 0; pass < 2; ++pass) {
      Walk walk = walkJoins(trees, *copy.root);
      EXPECT_EQ(walk.nodes, c.joins) << pass;
      EXPECT_EQ(walk.end, c.end) << pass;
    }
  }
  // The host's own tree walks the same (marks cleared, as a host makes them).
  Walk walk = walkJoins(trees, *host);
  EXPECT_EQ(walk.nodes, c.joins);
  EXPECT_EQ(walk.end, c.end);
}

using Joins = std::vector<std::string>;
// Children come before their join, left before right: "((a b) (c d))" gives ab, cd and abcd. A
// join without a left child can be copied but stops the walk when it is reached, so "((a b) (_
// c))" still yields ab first. Children of a wrong kind yield nothing at all. Walks do not look at
// link conditions, so the last two trees walk to 500 although their copies are refused.
INSTANTIATE_TEST_SUITE_P(
    Shapes, JoinWalkTest,
    ::testing::Values(
        JoinWalkCase{"(a b)", 0, Joins{"ab"}, 500},
        JoinWalkCase{"((a b) (c d))", 0, Joins{"ab", "cd", "abcd"}, 500},
        JoinWalkCase{"(((a b) c) d)", 0, Joins{"ab", "abc", "abcd"}, 500},
        JoinWalkCase{"(a (b (c d)))", 0, Joins{"cd", "bcd", "abcd"}, 500},
        JoinWalkCase{"((a (b c)) ((d e) f))", 0, Joins{"bc", "abc", "de", "def", "abcdef"}, 500},
        // Degenerate: a join of one table, a root that is a table or empty.
        JoinWalkCase{"(a _)", 0, Joins{"a"}, 500},
        JoinWalkCase{"(a (b _))", 0, Joins{"b", "ab"}, 500},
        JoinWalkCase{"a", 0, Joins{}, DbError_MalformedJoinTree},
        JoinWalkCase{"!", 0, Joins{}, DbError_MalformedJoinTree},
        JoinWalkCase{"?", 0, Joins{}, DbError_MalformedJoinTree},
        // A join without a left child.
        JoinWalkCase{"(_ b)", 0, Joins{}, DbError_GeneralFailure},
        JoinWalkCase{"((a b) (_ c))", 0, Joins{"ab"}, DbError_GeneralFailure},
        // Children that are neither joins nor tables.
        JoinWalkCase{"(a !)", DbError_MalformedJoinTree, Joins{}, DbError_MalformedJoinTree},
        JoinWalkCase{"(! a)", DbError_MalformedJoinTree, Joins{}, DbError_MalformedJoinTree},
        JoinWalkCase{"(? a)", DbError_MalformedJoinTree, Joins{}, DbError_MalformedJoinTree},
        JoinWalkCase{"((a b) (c ?))", DbError_MalformedJoinTree, Joins{},
                     DbError_MalformedJoinTree},
        // A malformed link condition fails the copy of its join tree.
        JoinWalkCase{"((a b : (x=?)) c)", DbError_MalformedJoinCondition, Joins{"ab", "abc"},
                     500},
        JoinWalkCase{"(a b : (x=~))", DbError_BadConditionValue, Joins{"ab"}, 500}));

TEST(JoinWalk, AnAbandonedWalkLeavesMarksThatTheNextWalkClears) {
  HostTrees trees;
  CopiedJoinTree copy;
  ASSERT_EQ(copyJoinTree(trees.join("((a b) (c d))"), &copy.root), 0);
  DbJoinTree* join = nullptr;
  // This first step gives ab and the next one cd, after which the walk is dropped with both joins
  // marked as visited and the root still to come.
  ASSERT_EQ(firstJoin(*copy.root, &join), 0);
  ASSERT_EQ(nextJoin(*copy.root, &join), 0);
  EXPECT_EQ(trees.label(join), "cd");
  EXPECT_EQ(walkJoins(trees, *copy.root).nodes, (Joins{"ab", "cd", "abcd"}));
  // After a full walk every join is marked, so a further step finds nothing and answers 500 again
  // rather than starting over.
  EXPECT_EQ(nextJoin(*copy.root, &join), 500);
}

// ---- Condition walks -----------------------------------------------------------

struct ConditionWalkCase {
  const char* condition;
  DbError copyResult;
  // Differs from the source where the copy leaves something out; empty when the copy is refused.
  std::string copied;                // the copy, written out
  std::vector<std::string> nodes;    // walking the copy
};

class ConditionWalkTest : public ::testing::TestWithParam<ConditionWalkCase> {};

TEST_P(ConditionWalkTest, InteriorNodesComeInPostOrderOnceEach) {
  const ConditionWalkCase& c = GetParam();
  HostTrees trees;
  DbJoinCondition* host = trees.condition(c.condition);
  // Kept as text, so that the host's tree can be compared after the copy has been made, walked and
  // destroyed.
  const std::string hostText = HostTrees::text(host);
  const HostAllocationCounts before = hostAllocationCounts();
  {
    // Lives in an inner block, so that it is freed before the live count is compared at the end.
    CopiedCondition copy;
    ASSERT_EQ(copyJoinCondition(host, &copy.root), c.copyResult);
    if (c.copyResult != 0) {
      EXPECT_EQ(copy.root, nullptr);
      EXPECT_EQ(hostAllocationCounts().live, before.live);
      return;
    }
    EXPECT_EQ(HostTrees::text(copy.root), c.copied);
    EXPECT_TRUE(parentsAreSet(copy.root));
    for (int pass = 0; pass < 2; ++pass) {
      Walk walk = walkConditions(*copy.root);
      EXPECT_EQ(walk.nodes, c.nodes) << pass;
      EXPECT_EQ(walk.end, 500) << pass;
    }
  }
  // Destroying the copy left the host's tree as it was.
  EXPECT_EQ(HostTrees::text(host), hostText);
  EXPECT_EQ(hostAllocationCounts().live, before.live);
}

using Nodes = std::vector<std::string>;
// In "((x=1)&(y=z))" both comparisons come before the "&" that joins them. A root that is only a
// leaf is copied without its value, which prints as "^", and the walk still gives that root once.
// An empty child is dropped, so "(x=!)" is copied as "(x=_)".
INSTANTIATE_TEST_SUITE_P(
    Shapes, ConditionWalkTest,
    ::testing::Values(
        ConditionWalkCase{"((x=1)&(y=z))", 0, "((x=1)&(y=z))",
                          Nodes{"(x=1)", "(y=z)", "((x=1)&(y=z))"}},
        ConditionWalkCase{"(x=y)", 0, "(x=y)", Nodes{"(x=y)"}},
        ConditionWalkCase{"(((a=b)&(c<d))&(e=f))", 0, "(((a=b)&(c<d))&(e=f))",
                          Nodes{"(a=b)", "(c<d)", "((a=b)&(c<d))", "(e=f)",
                                "(((a=b)&(c<d))&(e=f))"}},
        ConditionWalkCase{"((a=b)|((c=d)|((e=f)|(g=h))))", 0, "((a=b)|((c=d)|((e=f)|(g=h))))",
                          Nodes{"(a=b)", "(c=d)", "(e=f)", "(g=h)", "((e=f)|(g=h))",
                                "((c=d)|((e=f)|(g=h)))", "((a=b)|((c=d)|((e=f)|(g=h))))"}},
        // Degenerate: one end, a root that is a leaf (its value is not the
        // root's to copy), an empty child (left out of the copy).
        ConditionWalkCase{"(x=_)", 0, "(x=_)", Nodes{"(x=_)"}},
        ConditionWalkCase{"x", 0, "^", Nodes{"^"}},
        ConditionWalkCase{"(x=!)", 0, "(x=_)", Nodes{"(x=_)"}},
        // Malformed children, also deep down.
        ConditionWalkCase{"(x=?)", DbError_MalformedJoinCondition, "", Nodes{}},
        ConditionWalkCase{"((x=1)&(y=~))", DbError_BadConditionValue, "", Nodes{}},
        ConditionWalkCase{"((x=^)&(y=z))", DbError_BadConditionValue, "", Nodes{}}));

TEST(ConditionWalk, AMalformedChildStopsANewWalk) {
  HostTrees trees;
  DbJoinCondition* host = trees.condition("((x=1)&((y=z)&?))");
  DbJoinCondition* node = nullptr;
  // The bad node lies at the far right, behind two comparisons that are in order. The first call
  // refuses the tree all the same, so the whole tree is checked before any node is handed out.
  EXPECT_EQ(firstCondition(*host, &node), DbError_MalformedJoinCondition);
  EXPECT_EQ(resetVisited(*host->left->left), DbError_MalformedJoinCondition);  // a leaf
}

// ---- Copies -----------------------------------------------------------------------

TEST(JoinTreeCopy, CopiesJoinTypesTablesConditionsAndValuesAndNothingElse) {
  HostTrees trees;
  DbJoinTree* host = trees.join("((a b : ((x=1)&(y=z))) c : (u<v))");
  // Values other than the 1 that the parser sets, and different for the two joins, so a copy that
  // used a constant or mixed up the levels would show.
  host->joinType = 8;
  host->left->joinType = 2;
  CopiedJoinTree copy;
  ASSERT_EQ(copyJoinTree(host, &copy.root), 0);
  DbJoinTree& root = *copy.root;
  // The host's size member is junk, so this value has to come from constructing the node and not
  // from the source. The same holds for the visited mark and ownedArray below.
  EXPECT_EQ(root.size, sizeof(DbJoinTree));
  EXPECT_EQ(root.joinType, 8);
  EXPECT_EQ(root.left->joinType, 2);
  EXPECT_EQ(root.visited, 0);
  EXPECT_EQ(root.ownedArray, nullptr);
  EXPECT_EQ(root.left->parent, &root);
  EXPECT_EQ(root.left->left->table, host->left->left->table);  // not copied: the host's
  EXPECT_EQ(root.right->table, host->right->table);
  EXPECT_EQ(root.right->conditions, nullptr);
  EXPECT_EQ(HostTrees::text(root.conditions), "(u<v)");
  EXPECT_EQ(HostTrees::text(root.left->conditions), "((x=1)&(y=z))");
  // The values are the copy's own.
  const DbJoinCondition* link = root.left->conditions->left;
  // Neither the value nor its data may be shared: the copy frees both, and the host still uses its
  // own.
  EXPECT_NE(link->left->value, host->left->conditions->left->left->value);
  EXPECT_NE(link->left->value->data, host->left->conditions->left->left->value->data);
  EXPECT_NE(link->right->value->data, host->left->conditions->left->right->value->data);
  EXPECT_EQ(link->left->parent, link);
  EXPECT_EQ(link->left->size, sizeof(DbJoinCondition));
  EXPECT_EQ(link->left->ownedArray, nullptr);
  EXPECT_TRUE(parentsAreSet(&root));
}

TEST(JoinTreeCopy, ANullSourceGivesOneNewNode) {
  CopiedJoinTree join;
  // A missing source is not an error. The result is a real allocated node in its construction
  // state, which the caller owns and must free.
  ASSERT_EQ(copyJoinTree(nullptr, &join.root), 0);
  EXPECT_EQ(join.root->nodeKind, JoinNode_Empty);
  CopiedCondition condition;
  ASSERT_EQ(copyJoinCondition(nullptr, &condition.root), 0);
  EXPECT_EQ(condition.root->operatorCode, LinkOperator_New);
}

// Every allocation failing in turn, alone or with every later one: the copy
// answers 10 and leaves nothing, or comes whole.
class JoinTreeCopyMemoryTest : public ::testing::TestWithParam<bool> {};

TEST_P(JoinTreeCopyMemoryTest, OutOfMemoryAtEveryAllocationAnswers10AndLeaksNothing) {
  HostTrees trees;
  DbJoinTree* host = trees.join("((a b : ((x=1)&(y=z))) (c d : (u<v)) : (p=q))");
  const std::string whole = HostTrees::text(host->left->conditions);
  // Starts as out of memory so that the loop is entered; the first copy that succeeds ends it.
  DbError result = DbError_OutOfMemory;
  long successes = 0;
  for (; result == DbError_OutOfMemory; ++successes) {
    // Counted anew in each round, so that a leak is reported for the round that caused it.
    const HostAllocationCounts before = hostAllocationCounts();
    CopiedJoinTree copy;
    // In each round one more allocation succeeds before the failure. With the parameter true, only
    // that allocation fails and later ones succeed, so a failure that goes unnoticed would show as
    // an incomplete copy; with false, the clean-up has to manage while nothing can be allocated.
    failHostAllocationAfter(successes, GetParam());
    result = copyJoinTree(host, &copy.root);
    // Switched off before the checks and before the next round, because the setting is not tied to
    // this copy.
    failHostAllocationAfter(-1);
    ASSERT_TRUE(result == 0 || result == DbError_OutOfMemory) << result;
    if (result == DbError_OutOfMemory) {
      EXPECT_EQ(copy.root, nullptr) << successes;
      EXPECT_EQ(hostAllocationCounts().live, before.live) << successes;
    } else {
      // A copy reported as a success must be whole, with its conditions and joins intact, not
      // merely present.
      EXPECT_EQ(HostTrees::text(copy.root->left->conditions), whole);
      EXPECT_EQ(walkJoins(trees, *copy.root).nodes, (Joins{"ab", "cd", "abcd"}));
    }
  }
  // Every node, value and field name of the tree was one allocation to fail.
  EXPECT_GT(successes, 20);
}

INSTANTIATE_TEST_SUITE_P(OneOrEveryLater, JoinTreeCopyMemoryTest, ::testing::Bool());

// ---- Depth ------------------------------------------------------------------------

// A host tree of `depth` joins, each holding the next on `side` and a table
// on the other; nodes and tables live as long as the tree.
struct LopsidedTree {
  // The vector gets its full length at once, so the addresses of its elements can be linked. The
  // parameter leftHeavy chooses the side on which the tree grows.
  LopsidedTree(int depth, bool leftHeavy) : joins(depth) {
    constructTableInfo(&table);
    for (int i = 0; i < depth; ++i) {
      constructJoinTree(&joins[i]);
      joins[i].nodeKind = JoinNode_Interior;
      joins[i].joinType = 1;
      leaves.emplace_back();
      constructJoinTree(&leaves.back());
      leaves.back().nodeKind = JoinNode_Leaf;
      leaves.back().table = &table;
    }
    for (int i = 0; i < depth; ++i) {
      // The innermost join has no deeper one and takes an extra leaf instead, a copy of the last.
      // A tree of n joins therefore has n + 1 leaves, all naming the same table.
      DbJoinTree* deeper = i + 1 < depth ? &joins[i + 1] : &leaves.emplace_back(leaves.back());
      (leftHeavy ? joins[i].left : joins[i].right) = deeper;
      (leftHeavy ? joins[i].right : joins[i].left) = &leaves[i];
    }
  }
  // Only the table holds an allocation. The nodes live in the two containers and must not be
  // passed to freeRecord.
  ~LopsidedTree() { destroyTableInfo(&table); }

  TableInfo table;
  std::vector<DbJoinTree> joins;
  std::deque<DbJoinTree> leaves;
};

struct DepthCase {
  int depth;
  bool leftHeavy;
};

class JoinTreeDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(JoinTreeDepthTest, TreesUpToTheLimitWalkAndDeeperOnesAreRefused) {
  const DepthCase& c = GetParam();
  LopsidedTree tree(c.depth, c.leftHeavy);
  // The limit itself still fits; one join more is too deep.
  const bool fits = c.depth <= kMaxJoinTreeDepth;
  const HostAllocationCounts before = hostAllocationCounts();
  CopiedJoinTree copy;
  ASSERT_EQ(copyJoinTree(&tree.joins[0], &copy.root), fits ? 0 : DbError_GeneralFailure);
  EXPECT_EQ(copy.root == nullptr, !fits);
  if (!fits) {
    EXPECT_EQ(hostAllocationCounts().live, before.live);
  }
  // The walk over the host's tree refuses it the same.
  std::size_t joins = 0;
  DbJoinTree* join = nullptr;
  DbJoinTree* last = nullptr;
  // Stepped by hand rather than with walkJoins, whose bound on the number of nodes and recursive
  // labels do not suit trees of this depth.
  DbError result = firstJoin(tree.joins[0], &join);
  for (; result == 0; result = nextJoin(tree.joins[0], &join)) {
    ++joins;
    last = join;
  }
  EXPECT_EQ(result, fits ? 500 : DbError_GeneralFailure);
  // A tree that is too deep is refused before its first join is handed out, so the caller never
  // acts on part of it.
  EXPECT_EQ(joins, fits ? tree.joins.size() : 0u);
  if (fits) {
    // In post order the root comes last, whichever side is the heavy one.
    EXPECT_EQ(last, &tree.joins[0]);
  }
}

// The limit and one past it on both sides show exactly where refusal begins, and that left and
// right descents are counted alike. The trees of 200000 joins would exhaust a descent that
// recursed without a bound.
INSTANTIATE_TEST_SUITE_P(AroundTheLimit, JoinTreeDepthTest,
                         ::testing::Values(DepthCase{kMaxJoinTreeDepth, true},
                                           DepthCase{kMaxJoinTreeDepth, false},
                                           DepthCase{kMaxJoinTreeDepth + 1, true},
                                           DepthCase{kMaxJoinTreeDepth + 1, false},
                                           DepthCase{200000, true}, DepthCase{200000, false}));

TEST(JoinTreeDepth, ConditionsDeeperThanTheLimitAreRefused) {
  for (int depth : {kMaxJoinTreeDepth, kMaxJoinTreeDepth + 1, 200000}) {
    SCOPED_TRACE(depth);
    std::vector<DbJoinCondition> nodes(depth);
    for (int i = 0; i < depth; ++i) {
      constructJoinCondition(&nodes[i]);
      nodes[i].nodeKind = JoinNode_Interior;
      // A chain to the right without any left children or values, so depth is the only thing that
      // can be refused.
      if (i + 1 < depth) nodes[i].right = &nodes[i + 1];
    }
    const bool fits = depth <= kMaxJoinTreeDepth;
    CopiedCondition copy;
    EXPECT_EQ(copyJoinCondition(&nodes[0], &copy.root), fits ? 0 : DbError_GeneralFailure);
    DbJoinCondition* node = nullptr;
    EXPECT_EQ(firstCondition(nodes[0], &node), fits ? 0 : DbError_GeneralFailure);
    if (fits) {
      // Children come first, so the walk starts at the bottom of the chain.
      EXPECT_EQ(node, &nodes[depth - 1]);
    }
    // Marks cleared by hand, the descent itself is bounded too.
    for (DbJoinCondition& n : nodes) n.visited = 0;
    // Continues without firstCondition, which would have refused the deep chains already. With the
    // marks at 0, the step has to descend from the root again and meets the limit on its own.
    EXPECT_EQ(nextCondition(nodes[0], &node), fits ? 0 : DbError_GeneralFailure);
  }
}

TEST(JoinTreeDepth, ChildPointersThatLoopBackAreRefused) {
  HostTrees trees;
  DbJoinTree* join = trees.join("((a b) c)");
  // Replaces table b by the root, which makes the tree endless. Nothing is lost, because the nodes
  // belong to HostTrees and not to their parents.
  join->left->right = join;
  CopiedJoinTree copy;
  // There is no separate answer for a loop: following it runs into the depth limit and gives the
  // same failure as a tree that is too deep.
  EXPECT_EQ(copyJoinTree(join, &copy.root), DbError_GeneralFailure);
  EXPECT_EQ(walkJoins(trees, *join).end, DbError_GeneralFailure);
  DbJoinCondition* condition = trees.condition("((x=y)&(y=z))");
  condition->right->left = condition;
  CopiedCondition conditionCopy;
  EXPECT_EQ(copyJoinCondition(condition, &conditionCopy.root), DbError_GeneralFailure);
  EXPECT_EQ(walkConditions(*condition).end, DbError_GeneralFailure);
}

TEST(JoinTreeDepth, FreeingTakesNoStackHoweverDeepTheTree) {
  // Deeper than any stack would hold one frame per node.
  const HostAllocationCounts before = hostAllocationCounts();
  DbJoinTree* root = createRecord<DbJoinTree>();
  ASSERT_NE(root, nullptr);
  DbJoinTree* node = root;
  // The children are linked without setting their parent pointers, which stay null, so freeing has
  // to find its way by the child pointers alone. Every third node continues on the right and the
  // others on the left, so both sides are followed.
  for (int i = 0; i < 1000000; ++i) {
    DbJoinTree* next = createRecord<DbJoinTree>();
    ASSERT_NE(next, nullptr);
    (i % 3 == 0 ? node->right : node->left) = next;
    // A thousand of the nodes also carry a condition, which has to be released along the way; the
    // live count at the end would show any that was passed over.
    if (i % 1000 == 0) next->conditions = createRecord<DbJoinCondition>();
    node = next;
  }
  freeRecord(root);
  EXPECT_EQ(hostAllocationCounts().live, before.live);
}

}  // namespace
}  // namespace vldb
