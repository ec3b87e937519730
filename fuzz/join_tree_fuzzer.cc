// A host's join tree of any shape, made of arbitrary bytes: joins, tables,
// absent children, empty nodes and nodes of unknown kinds, link conditions
// with field references, constants, values of other kinds and leaves without
// a value, nested as deep as the input allows. Its copy answers one of the
// copy's codes and, when it fails, leaves nothing allocated; an allocation
// may be made to fail part way. The copy's walks answer only their own
// codes, give each join and each condition node once and, when they run to
// the end, every one of them; then the copy is freed. The host's own tree is
// walked too. Under the sanitizers nothing may overrun, leak or overflow the
// stack.
//
// Input: a byte saying which allocation of the copy fails (0: none) and
// whether every later one fails too, then the tree in pre-order, a byte (or
// two) per node.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "fuzz_input.h"
#include "model/db_value.h"
#include "model/join_tree.h"
#include "support/host_memory.h"

namespace vldb {
namespace {

constexpr std::size_t kMostNodes = 4096;

void check(bool holds) {
  if (!holds) std::abort();
}

// The host's nodes and what they refer to; every member the driver does not
// read holds junk.
class HostTree {
 public:
  explicit HostTree(Input& input) : input_(input) {
    for (TableInfo& table : tables_) constructTableInfo(&table);
    for (FieldInfo& field : fields_) {
      constructFieldInfo(&field);
      field.fieldName = const_cast<char16_t*>(u"f");
    }
  }
  ~HostTree() {
    for (TableInfo& table : tables_) destroyTableInfo(&table);
    for (FieldInfo& field : fields_) field.fieldName = nullptr;
  }

  // Built without recursion from a list of the child slots still to fill.
  DbJoinTree* joinTree() {
    DbJoinTree* root = nullptr;
    std::vector<DbJoinTree**> slots{&root};
    while (!slots.empty() && !input_.empty() && nodes_ < kMostNodes) {
      DbJoinTree** slot = slots.back();
      slots.pop_back();
      const std::uint8_t b = input_.next();
      switch (b % 8) {
        case 0: case 1: case 2: {
          DbJoinTree* node = node_(joins_, JoinNode_Interior);
          node->joinType = input_.next();
          if (b & 0x80) node->conditions = condition();
          slots.push_back(&node->right);
          slots.push_back(&node->left);
          *slot = node;
          break;
        }
        case 3: case 4:
          *slot = node_(joins_, JoinNode_Leaf);
          (*slot)->table = &tables_[(b >> 3) % 4];
          break;
        case 5: break;  // no child
        case 6: *slot = node_(joins_, JoinNode_Empty); break;
        default: *slot = node_(joins_, static_cast<std::int8_t>(input_.next())); break;
      }
    }
    return root;
  }

 private:
  DbJoinCondition* condition() {
    DbJoinCondition* root = nullptr;
    std::vector<DbJoinCondition**> slots{&root};
    while (!slots.empty() && !input_.empty() && nodes_ < kMostNodes) {
      DbJoinCondition** slot = slots.back();
      slots.pop_back();
      const std::uint8_t b = input_.next();
      switch (b % 10) {
        case 0: case 1: case 2: {
          DbJoinCondition* node = node_(conditions_, JoinNode_Interior);
          node->operatorCode = 1 << (input_.next() % 14);
          slots.push_back(&node->right);
          slots.push_back(&node->left);
          *slot = node;
          break;
        }
        case 3: case 4: case 5: case 6:
          *slot = node_(conditions_, JoinNode_Leaf);
          (*slot)->value = value(b >> 4);
          break;
        case 7: break;
        case 8: *slot = node_(conditions_, JoinNode_Empty); break;
        default: *slot = node_(conditions_, static_cast<std::int8_t>(input_.next())); break;
      }
    }
    return root;
  }

  // A field reference, a constant, a range, a list or a leaf without value.
  DbValue* value(unsigned choice) {
    if (choice == 15) return nullptr;
    DbValue& value = values_.emplace_back(DbValue{sizeof(DbValue), kindNone, notSetValue, nullptr});
    switch (choice % 5) {
      case 0: case 1:
        value.kind = kindField;
        value.data = &fields_[choice % 2];
        break;
      case 2: case 3:
        value.kind = kindSingle;
        value.valueType = int32sValue;
        value.data = &numbers_.emplace_back(static_cast<std::int32_t>(choice));
        break;
      default: value.kind = choice > 8 ? kindMultiple : kindRange; break;
    }
    return &value;
  }

  template <class Node>
  Node* node_(std::deque<Node>& nodes, std::int32_t kind) {
    Node& node = nodes.emplace_back();
    std::memset(&node, 0xA5, sizeof node);
    node.left = node.right = nullptr;
    clearContent(node);
    node.nodeKind = kind;
    ++nodes_;
    return &node;
  }
  static void clearContent(DbJoinTree& node) {
    node.table = nullptr;
    node.conditions = nullptr;
  }
  static void clearContent(DbJoinCondition& node) { node.value = nullptr; }

  Input& input_;
  std::size_t nodes_ = 0;
  TableInfo tables_[4];
  FieldInfo fields_[2];
  std::deque<DbJoinTree> joins_;
  std::deque<DbJoinCondition> conditions_;
  std::deque<DbValue> values_;
  std::deque<std::int32_t> numbers_;
};

template <class Node>
std::size_t interiorNodes(const Node* node) {
  if (node == nullptr || node->nodeKind != JoinNode_Interior) return 0;
  return 1 + interiorNodes(node->left) + interiorNodes(node->right);
}

// What a condition walk gives: the root, whatever its kind, and the interior
// nodes below it.
std::size_t walkedConditions(const DbJoinCondition& root) {
  return 1 + interiorNodes(root.left) + interiorNodes(root.right);
}

bool isCopyCode(DbError code) {
  return code == 0 || code == DbError_OutOfMemory || code == DbError_GeneralFailure ||
         code == DbError_MalformedJoinTree || code == DbError_MalformedJoinCondition ||
         code == DbError_BadConditionValue;
}

void walkConditions(DbJoinCondition& root, bool copied) {
  std::set<const DbJoinCondition*> seen;
  DbJoinCondition* node = nullptr;
  DbError result = firstCondition(root, &node);
  for (; result == 0; result = nextCondition(root, &node)) {
    check(seen.insert(node).second);
    ConditionChildKind kind;
    for (ChildSide side : {ChildSide::left, ChildSide::right}) {
      const DbError code = childKind(*node, side, &kind);
      check(code == 0 || code == DbError_MalformedJoinCondition ||
            code == DbError_BadConditionValue);
      check(!copied || code == 0);
    }
    DbValue* value = nullptr;
    const DbError code = leftLeafValue(*node, &value);
    check(code == 0 || code == DbError_MalformedJoinCondition);
  }
  check(result == DbError_NoMoreNodes || result == DbError_GeneralFailure ||
        result == DbError_MalformedJoinCondition);
  if (copied) {
    check(result == DbError_NoMoreNodes);
    check(seen.size() == walkedConditions(root));
  }
}

void walkJoins(DbJoinTree& root, bool copied) {
  std::set<const DbJoinTree*> seen;
  DbJoinTree* join = nullptr;
  DbError result = firstJoin(root, &join);
  for (; result == 0; result = nextJoin(root, &join)) {
    check(join->nodeKind == JoinNode_Interior);
    check(seen.insert(join).second);
    TableInfo* table = nullptr;
    const DbError code = rightLeafTable(*join, &table);
    check(code == 0 || code == DbError_MalformedJoinTree);
    if (join->conditions != nullptr) walkConditions(*join->conditions, copied);
  }
  check(result == DbError_NoMoreNodes || result == DbError_GeneralFailure ||
        result == DbError_MalformedJoinTree);
  if (result == DbError_NoMoreNodes) check(seen.size() == interiorNodes(&root));
}

}  // namespace
}  // namespace vldb

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vldb;
  Input input(data, size);
  const std::uint8_t failure = input.next();
  HostTree host(input);
  DbJoinTree* root = host.joinTree();

  const long liveBefore = hostAllocationCounts().live;
  DbJoinTree* copy = nullptr;
  if (failure != 0) failHostAllocationAfter((failure & 0x7F) - 1, (failure & 0x80) != 0);
  const DbError result = copyJoinTree(root, &copy);
  failHostAllocationAfter(-1);
  check(isCopyCode(result));
  check((result == 0) == (copy != nullptr));
  if (copy != nullptr) {
    walkJoins(*copy, true);
    walkJoins(*copy, true);  // a second walk starts afresh
    freeRecord(copy);
  }
  check(hostAllocationCounts().live == liveBefore);
  if (root != nullptr) walkJoins(*root, false);
  return 0;
}
