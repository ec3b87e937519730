// A query over three tables with links, sort, group, an expression field
// and clause overrides, over the scripted library: T (alias a), U (alias b)
// and V (alias c) of the model.

#ifndef VLDB_TESTS_DRIVER_LINKED_QUERY_FIXTURE_H_
#define VLDB_TESTS_DRIVER_LINKED_QUERY_FIXTURE_H_

#include <deque>
#include <vector>

#include "driver/join_host.h"
#include "driver/query_fixture.h"

namespace vldb::testing {

// T (alias a), U (alias b) and V (alias c): a joined with b on two pairs of
// fields, that join outer-joined with c on one; a computed expression, sort
// on the expression and on c.code, group on a.id and the expression, and
// clause overrides.
class LinkedQueryTest : public QueryTest {
 protected:
  LinkedQueryTest() {
    legacy.tables.push_back(
        {"dbo.V", 1, {{"vid", 4, 4, 0, std::nullopt, 4, 4}, {"code", 11, 6, 0, std::nullopt, 6, 6}}});
    tables = {t, u, v};
    id = require(t, u"id");
    name = require(t, u"name", stringValue, 40);
    total = requireExpression(u"Total", u"a.price * 2", numberValue, 8);
    code = require(v, u"code", stringValue, 12);
    FieldInfo* key = host.field(u, u"key");
    FieldInfo* label = host.field(u, u"label", stringValue, 20);
    FieldInfo* vid = host.field(v, u"vid");
    DbJoinTree* ab = joins.join(1, joins.table(t), joins.table(u),
                                joins.allOf({joins.link(LinkOperator_Equal, id, key),
                                             joins.link(LinkOperator_Equal, name, label)}));
    request.joinTree = joins.join(2, ab, joins.table(v), joins.link(LinkOperator_Equal, key, vid));
    sorts = {sort(total, 2), sort(code, 1)};
    groups = {group(id), group(total)};
    request.nSortFields = 2;
    request.sortFields = sorts.data();
    request.nGroupFields = 2;
    request.groupFields = groups.data();
    overrides.clauses[0] = {0, 0, host.text(u"TOP 3 "), nullptr};
    overrides.clauses[1] = {1, 0, host.text(u"x > 1"), nullptr};
    options.clauseOverrides = &overrides;
  }

  SortField* sort(FieldInfo* f, std::int32_t code) {
    SortField& s = fieldSorts.emplace_back();
    s = {sizeof s, f, code, 0};
    return &s;
  }
  GroupField* group(FieldInfo* f) {
    GroupField& g = fieldGroups.emplace_back();
    g = {sizeof g, f};
    return &g;
  }
  // DbExecuteQuery keeping the request's join tree, sort and group.
  DbError run() {
    close();
    prepare();
    return executeQuery(*driver, server(), 2, &request, &options, &rowset, &error);
  }
  const ScriptedLegacy::ReceivedClauses& clauses() const { return legacy.receivedClauses.back(); }

  TableInfo* v = host.table(u"c", u"dbo.V");
  JoinHost joins{host};
  FieldInfo* id;
  FieldInfo* name;
  FieldInfo* total;
  FieldInfo* code;
  std::deque<SortField> fieldSorts;
  std::deque<GroupField> fieldGroups;
  std::vector<SortField*> sorts;
  std::vector<GroupField*> groups;
  ClauseOverrides overrides{};
};

}  // namespace vldb::testing

#endif  // VLDB_TESTS_DRIVER_LINKED_QUERY_FIXTURE_H_
