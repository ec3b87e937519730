// A host's join trees for tests: joins of tables with link conditions of
// comparisons between fields, joined by operator-1 nodes as a host joins
// them, in the host's own storage. Every node lives as long as the JoinHost.

#ifndef VLDB_TESTS_DRIVER_JOIN_HOST_H_
#define VLDB_TESTS_DRIVER_JOIN_HOST_H_

#include <vldb/join_tree.h>

#include <deque>
#include <vector>

#include "query_host.h"

namespace vldb::testing {

class JoinHost {
 public:
  explicit JoinHost(QueryHost& host) : host_(host) {}

  DbJoinCondition* valueLeaf(DbValue* value) {
    DbJoinCondition* n = node(JoinNode_Leaf, 0);
    n->value = value;
    return n;
  }
  DbJoinCondition* op(std::int32_t code, DbJoinCondition* left, DbJoinCondition* right) {
    DbJoinCondition* n = node(JoinNode_Interior, code);
    n->left = left;
    n->right = right;
    return n;
  }
  // A comparison of two fields; a null field leaves that end out.
  DbJoinCondition* link(std::int32_t code, FieldInfo* left, FieldInfo* right) {
    return op(code, left ? valueLeaf(host_.fieldReference(left)) : nullptr,
              right ? valueLeaf(host_.fieldReference(right)) : nullptr);
  }
  // The comparisons joined by operator-1 nodes, left to right.
  DbJoinCondition* allOf(std::vector<DbJoinCondition*> links) {
    DbJoinCondition* root = links.front();
    for (std::size_t i = 1; i < links.size(); ++i) root = op(1, root, links[i]);
    return root;
  }

  DbJoinTree* table(TableInfo* t) {
    DbJoinTree& n = joins_.emplace_back();
    n.nodeKind = JoinNode_Leaf;
    n.table = t;
    return &n;
  }
  DbJoinTree* join(std::int32_t type, DbJoinTree* left, DbJoinTree* right,
                   DbJoinCondition* condition) {
    DbJoinTree& n = joins_.emplace_back();
    n.nodeKind = JoinNode_Interior;
    n.joinType = type;
    n.left = left;
    n.right = right;
    n.conditions = condition;
    return &n;
  }

 private:
  DbJoinCondition* node(std::int32_t kind, std::int32_t code) {
    DbJoinCondition& n = conditions_.emplace_back();
    n.nodeKind = kind;
    n.operatorCode = code;
    return &n;
  }

  QueryHost& host_;
  std::deque<DbJoinCondition> conditions_;
  std::deque<DbJoinTree> joins_;
};

}  // namespace vldb::testing

#endif  // VLDB_TESTS_DRIVER_JOIN_HOST_H_
