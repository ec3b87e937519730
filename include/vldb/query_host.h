// A host's query records: tables, fields, values, selection trees, join
// trees, sort and group fields built the way a host builds them, in the
// host's own storage (never the driver's allocator, so the driver's live
// allocations count only what the driver made). Every record lives as long
// as the QueryHost. The driver's tests and the host tool build their
// requests with it.

#ifndef VLDB_QUERY_HOST_H_
#define VLDB_QUERY_HOST_H_

#include <vldb/records.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace vldb {

// Appends each record to a deque of its type, stamps its size and returns a pointer that the
// caller hands to the next method. A request is therefore built from the inside out: tables, then
// fields, then values, then the terms, joins, sorts and groups that point at them. Adding at the
// end of a deque leaves existing elements in place, which keeps those pointers valid as more
// records are made. Strings, raw bytes and pointer arrays sit in deques of their own that the
// records point into. Nothing is removed before the object dies, so callers must not free a
// record.
class QueryHost {
 public:
  // A null alias stays null in the record, but name must be a real string because it is copied
  // unchecked. The two name members get separate copies, so changing one in place leaves the other
  // as it was.
  TableInfo* table(const char16_t* alias, const char16_t* name = u"T") {
    TableInfo& t = tables_.emplace_back();
    t.size = sizeof(TableInfo);
    t.tableName = text(name);
    t.qualifiedName = text(name);
    t.tableType = TableType_Table;
    t.alias = alias != nullptr ? text(alias) : nullptr;
    return &t;
  }

  // The table may be null, as it is for an expression. The default type and size belong together:
  // a caller that passes another type should pass its size too.
  FieldInfo* field(TableInfo* table, const char16_t* name, std::uint32_t type = int32sValue,
                   std::uint32_t size = 4, std::int32_t kind = FieldKind_Database) {
    FieldInfo& f = fields_.emplace_back();
    f.size = sizeof(FieldInfo);
    f.table = table;
    f.fieldKind = kind;
    f.fieldName = text(name);
    f.valueType = type;
    f.valueSize = size;
    return &f;
  }

  // A single value of `type` holding the bytes of `data`.
  template <class T>
  DbValue* single(std::uint32_t type, const T& data) {
    // An int32 gets 12 bytes here: 4 for the value and 8 zeros after it. The string is not resized
    // later, so the address of its first byte stays good.
    std::string& bytes = bytes_.emplace_back(sizeof(T) + 8, '\0');
    // A bytewise copy, so T must be trivially copyable; pointers inside it would still refer to
    // the caller's data.
    std::memcpy(&bytes[0], &data, sizeof(T));
    return value(kindSingle, type, &bytes[0]);
  }
  DbValue* int32(std::int32_t v) { return single(int32sValue, v); }
  DbValue* string(const char16_t* s) { return value(kindSingle, stringValue, text(s)); }
  DbValue* time(std::int32_t seconds) {
    return single(timeValue, DbDateTime{-1, seconds, 0});
  }
  DbValue* none() { return value(kindNone, notSetValue, nullptr); }

  DbValue* range(DbValue* lower, std::uint16_t startFlag, DbValue* upper, std::uint16_t endFlag,
                 std::uint32_t type = int32sValue) {
    DbRange& r = ranges_.emplace_back();
    r.size = sizeof(DbRange);
    // An open bound becomes a kindNone value rather than a null pointer, so both ends of a range
    // can be followed without a check. The flags are stored as given, even for an open end.
    r.startValue = lower != nullptr ? lower : none();
    r.startFlag = startFlag;
    r.endValue = upper != nullptr ? upper : none();
    r.endFlag = endFlag;
    return value(kindRange, type, &r);
  }
  DbValue* list(std::initializer_list<DbValue*> values, std::uint32_t type = int32sValue) {
    // The explicit vector selects the overload below; passing the initializer list on would call
    // this one again.
    return list(std::vector<DbValue*>(values), type);
  }
  DbValue* list(std::vector<DbValue*> values, std::uint32_t type) {
    // The record points into this kept vector, which must not grow afterwards or its array could
    // move. An empty list gives count 0 and a null array.
    std::vector<DbValue*>& entries = pointers_.emplace_back(std::move(values));
    DbValueList& l = lists_.emplace_back();
    l.size = sizeof(DbValueList);
    l.count = static_cast<std::uint32_t>(entries.size());
    l.values = entries.empty() ? nullptr : entries.data();
    return value(kindMultiple, type, &l);
  }
  // The data is the field record itself, not a copy, so later changes to the field show through
  // the reference.
  DbValue* fieldReference(FieldInfo* f) { return value(kindField, notSetValue, f); }

  SelectionNode* term(FieldInfo* f, std::int32_t comparison, DbValue* v) {
    SelectionTerm& t = terms_.emplace_back();
    t.size = sizeof(SelectionTerm);
    t.field = f;
    t.comparison = comparison;
    t.value = v;
    // A term is a node without children; the comparison hangs from its term member.
    SelectionNode* n = node(SelectionNode_Term);
    n->term = &t;
    return n;
  }
  SelectionNode* node(std::int32_t kind, std::vector<SelectionNode*> children = {}) {
    SelectionNode& n = nodes_.emplace_back();
    n.size = sizeof(SelectionNode);
    n.nodeKind = kind;
    // Takes over the caller's vector so that the child array outlives the call; the order of the
    // children is kept.
    std::vector<SelectionNode*>& kept = nodePointers_.emplace_back(std::move(children));
    n.nChildren = static_cast<std::uint32_t>(kept.size());
    n.children = kept.empty() ? nullptr : kept.data();
    return &n;
  }
  SelectionNode* allOf(std::vector<SelectionNode*> children) {
    return node(SelectionNode_AllOf, std::move(children));
  }
  SelectionNode* anyOf(std::vector<SelectionNode*> children) {
    return node(SelectionNode_AnyOf, std::move(children));
  }

  // An expression the server evaluates, named `name`.
  FieldInfo* expression(const char16_t* name, const char16_t* expressionText,
                        std::uint32_t type = notSetValue, std::uint32_t size = 0) {
    // No table owns an expression. With the defaults its type is unset and its size 0, leaving
    // both to be filled in when the server parses it.
    FieldInfo* f = field(nullptr, name, type, size, FieldKind_Expression);
    f->expressionText = text(expressionText);
    return f;
  }

  // A join tree's leaf for `t`, and a join of two subtrees with its link
  // condition (or null).
  DbJoinTree* joinLeaf(TableInfo* t) {
    DbJoinTree& n = joins_.emplace_back();
    n.size = sizeof(DbJoinTree);
    n.table = t;
    n.nodeKind = JoinNode_Leaf;
    return &n;
  }
  DbJoinTree* join(std::int32_t joinType, DbJoinTree* left, DbJoinTree* right,
                   DbJoinCondition* conditions) {
    DbJoinTree& n = joins_.emplace_back();
    n.size = sizeof(DbJoinTree);
    n.joinType = joinType;
    n.left = left;
    n.right = right;
    n.conditions = conditions;
    n.nodeKind = JoinNode_Interior;
    // Each subtree has one parent link, so it belongs in a single join: using it in a second would
    // overwrite the first link.
    if (left != nullptr) left->parent = &n;
    if (right != nullptr) right->parent = &n;
    return &n;
  }
  // One link: `first` compared with `second` by the operator's bits.
  DbJoinCondition* link(std::int32_t operatorCode, FieldInfo* first, FieldInfo* second) {
    // Builds three nodes: link(LinkOperator_Equal, a, b) gives an operator node with code 4 over
    // two leaves that refer to a and b. The reference n survives the two additions that follow.
    DbJoinCondition& n = conditionNode(JoinNode_Interior, nullptr);
    n.operatorCode = operatorCode;
    n.left = &conditionNode(JoinNode_Leaf, fieldReference(first));
    n.right = &conditionNode(JoinNode_Leaf, fieldReference(second));
    n.left->parent = n.right->parent = &n;
    return &n;
  }

  SortField* sort(FieldInfo* f, std::int32_t sortCode) {
    SortField& s = sorts_.emplace_back();
    s.size = sizeof(SortField);
    s.field = f;
    s.sortCode = sortCode;
    return &s;
  }
  GroupField* group(FieldInfo* f) {
    GroupField& g = groups_.emplace_back();
    g.size = sizeof(GroupField);
    g.field = f;
    return &g;
  }

  char16_t* text(const char16_t* s) {
    // For an empty string this is the address of its terminator, so the result is still a valid
    // empty text.
    return &texts_.emplace_back(s)[0];
  }

  DbValue* value(std::uint32_t kind, std::uint32_t type, void* data) {
    DbValue& v = values_.emplace_back();
    v.size = sizeof(DbValue);
    v.kind = kind;
    v.valueType = type;
    v.data = data;
    return &v;
  }

 private:
  DbJoinCondition& conditionNode(std::int32_t kind, DbValue* v) {
    DbJoinCondition& n = conditions_.emplace_back();
    n.size = sizeof(DbJoinCondition);
    // Leaves keep this code; link replaces it in the operator node.
    n.operatorCode = LinkOperator_New;
    n.nodeKind = kind;
    n.value = v;
    return n;
  }

  std::deque<TableInfo> tables_;
  std::deque<DbJoinTree> joins_;
  std::deque<DbJoinCondition> conditions_;
  std::deque<SortField> sorts_;
  std::deque<GroupField> groups_;
  std::deque<FieldInfo> fields_;
  std::deque<DbValue> values_;
  std::deque<DbRange> ranges_;
  std::deque<DbValueList> lists_;
  std::deque<SelectionTerm> terms_;
  std::deque<SelectionNode> nodes_;
  // Holds the arrays behind DbValueList::values, as the next member does for
  // SelectionNode::children.
  std::deque<std::vector<DbValue*>> pointers_;
  std::deque<std::vector<SelectionNode*>> nodePointers_;
  std::deque<std::u16string> texts_;
  std::deque<std::string> bytes_;
};

}  // namespace vldb

#endif  // VLDB_QUERY_HOST_H_
