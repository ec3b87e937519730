// The request copy: whole deep copies whatever the host's record size, fields
// re-pointed to the copy's tables by alias, selection trees copied and freed,
// requests the driver cannot copy whole refused, and every allocation
// failing in turn without a request that silently lacks a part.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "model/db_value.h"
#include "model/join_tree.h"
#include "model/query_request.h"
#include "query_host.h"
#include "support/host_memory.h"
#include "support/logging.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// A host's request with a member of every kind set.
struct HostRequest {
  // Members are initialised in the order of their declaration, and the tables, fields and values
  // below all come from this host, so it has to stay first. The same holds further down: an array
  // or record may name only members declared above it.
  QueryHost host;
  TableInfo* a = host.table(u"A", u"First");
  TableInfo* b = host.table(u"B", u"Second");
  TableInfo* other = host.table(u"C", u"Elsewhere");
  FieldInfo* onA = host.field(a, u"x");
  FieldInfo* onB = host.field(b, u"y", stringValue, 20);
  // Its table C is left out of the tables array, so a search of the request's tables by alias
  // finds nothing for this field.
  FieldInfo* unmatched = host.field(other, u"z");
  TableInfo* tables[2] = {a, b};
  FieldInfo* required[3] = {onA, onB, unmatched};
  SortField sort{sizeof(SortField), onB, 7, 0};
  SortField* sorts[1] = {&sort};
  GroupField group{sizeof(GroupField), onA};
  GroupField* groups[1] = {&group};
  ParameterInfo parameter{};
  ParameterInfo* parameters[1] = {&parameter};
  DbValue* values[1] = {host.int32(42)};
  FieldPair pair{sizeof(FieldPair), onA, onB, 3, -4, 5, 6, {}};
  // The same record is listed twice on purpose: a copy that kept the sharing would show as two
  // equal pointers.
  FieldPair* pairs[2] = {&pair, &pair};
  QueryRequest request{};

  // Only the size the record claims changes with the argument. The members behind it are all
  // filled in regardless, so a test with a short size can tell whether the copy read past the
  // claimed end.
  explicit HostRequest(std::uint32_t size = sizeof(QueryRequest)) {
    parameter.size = sizeof(ParameterInfo);
    parameter.parameterName = host.text(u"@p");
    parameter.valueType = int32sValue;
    // A list holding a single value and a range with no end value, so copying the default meets a
    // nested list, a range and a null end at once.
    parameter.defaultValue = host.list({host.int32(1), host.range(host.int32(2), 1, nullptr, 0)});
    request.size = size;
    request.nTables = 2;
    request.tables = tables;
    request.nRequiredFields = 3;
    request.requiredFields = required;
    // The two branches put terms at different depths: the one on B sits two levels below the root,
    // the one on A directly below it. The second also carries a list with a closed range from 2 to
    // 3.
    request.recordSelection = host.anyOf(
        {host.allOf({host.term(onB, Comparison_Equal, host.string(u"s"))}),
         host.term(onA, Comparison_NotEqual,
                   host.list({host.int32(1), host.range(host.int32(2), 1, host.int32(3), 0)}))});
    request.secondSelection = host.term(onB, Comparison_Like, host.string(u"t"));
    request.nSortFields = 1;
    request.sortFields = sorts;
    request.nGroupFields = 1;
    request.groupFields = groups;
    request.nParameters = 1;
    request.parameters = parameters;
    request.parameterValues = values;
    request.readOption = -3;
    request.nFieldPairs = 2;
    request.fieldPairs = pairs;
  }
};

// The copy frees what it made: the live allocations come back to where they
// were.
class RequestCopyTest : public ::testing::Test {
 protected:
  // The count is taken before the test body builds anything and compared after the body's locals
  // are gone, so what remains in the difference is what the copy made and did not give back.
  void SetUp() override { live_ = hostAllocationCounts().live; }
  void TearDown() override {
    // Tests whose copy is refused leave the pointer null, so this call must accept null as well as
    // a finished copy.
    destroyQueryRequest(copy);
    EXPECT_EQ(hostAllocationCounts().live, live_) << "everything given back";
  }
  // The pointer is overwritten without freeing an earlier copy. A test that copies successfully
  // twice has to destroy the first copy and reset the pointer in between.
  DbError copyOf(const QueryRequest* source) { return copyQueryRequest(source, &copy); }

  QueryRequest* copy = nullptr;

 private:
  long live_ = 0;
};

TEST_F(RequestCopyTest, FieldsPointAtTheCopysTableOfTheirAlias) {
  HostRequest host;
  ASSERT_EQ(copyOf(&host.request), 0);
  ASSERT_EQ(copy->nTables, 2u);
  // Checked first, because the comparisons with the copy's tables below mean something only if
  // those are records other than the host's.
  EXPECT_NE(copy->tables[1], host.b);
  EXPECT_EQ(wideString(copy->tables[1]->alias), u"B");
  EXPECT_EQ(copy->requiredFields[0]->table, copy->tables[0]);
  EXPECT_EQ(copy->requiredFields[1]->table, copy->tables[1]);
  // With no alias to match, the field still refers to a record the host owns, so that table must
  // live as long as anyone follows this pointer.
  EXPECT_EQ(copy->requiredFields[2]->table, host.other) << "no table of its alias: the host's";
  EXPECT_EQ(host.onB->table, host.b) << "the host's record is not changed";

  // A term inside an all-of inside an any-of, like a term at the root.
  const SelectionNode* selection = copy->recordSelection;
  // Child 0 of the root is the all-of, whose own child 0 is the term on B; child 1 of the root is
  // the term on A. Re-pointing therefore has to descend the whole tree.
  EXPECT_EQ(selection->children[0]->children[0]->term->field->table, copy->tables[1]);
  EXPECT_EQ(selection->children[1]->term->field->table, copy->tables[0]);
  // The second selection is copied, not re-pointed; nor are sort and group
  // fields and field pairs.
  EXPECT_EQ(copy->secondSelection->term->field->table, host.b);
  EXPECT_EQ(copy->sortFields[0]->field->table, host.b);
  EXPECT_EQ(copy->groupFields[0]->field->table, host.a);
}

TEST_F(RequestCopyTest, EveryMemberIsADeepCopy) {
  HostRequest host;
  ASSERT_EQ(copyOf(&host.request), 0);
  EXPECT_NE(copy->requiredFields[1], host.onB);
  EXPECT_EQ(wideString(copy->requiredFields[1]->fieldName), u"y");
  const SelectionTerm* listTerm = copy->recordSelection->children[1]->term;
  EXPECT_NE(listTerm, host.request.recordSelection->children[1]->term);
  EXPECT_EQ(listTerm->comparison, Comparison_NotEqual);
  // This is the value of the term on A, {1, range 2 to 3}. The checks go down through list, range
  // and end value, so a copy that stopped at any of these levels and shared the rest is looked at
  // where it matters.
  const auto* list = static_cast<const DbValueList*>(listTerm->value->data);
  ASSERT_EQ(list->count, 2u);
  const auto* range = static_cast<const DbRange*>(list->values[1]->data);
  EXPECT_EQ(*static_cast<const std::int32_t*>(range->endValue->data), 3);
  EXPECT_EQ(range->endFlag, 0);
  EXPECT_EQ(copy->secondSelection->nodeKind, SelectionNode_Term);
  EXPECT_EQ(copy->sortFields[0]->size, sizeof(SortField));
  EXPECT_EQ(copy->sortFields[0]->sortCode, 7);
  EXPECT_EQ(copy->groupFields[0]->size, sizeof(GroupField));
  EXPECT_EQ(wideString(copy->parameters[0]->parameterName), u"@p");
  EXPECT_TRUE(hasMultipleValues(*copy->parameters[0]->defaultValue));
  EXPECT_EQ(*static_cast<const std::int32_t*>(copy->parameterValues[0]->data), 42);
  EXPECT_EQ(copy->readOption, -3);
  ASSERT_EQ(copy->nFieldPairs, 2u);
  // Both source entries are one record, yet each entry gets its own copy. Freeing the pairs one by
  // one would otherwise free the same record twice.
  EXPECT_NE(copy->fieldPairs[0], copy->fieldPairs[1]) << "two records of their own";
  const FieldPair& pair = *copy->fieldPairs[1];
  EXPECT_EQ(pair.size, sizeof(FieldPair));
  EXPECT_EQ(wideString(pair.secondField->fieldName), u"y");
  EXPECT_EQ(pair.pairValue1, 3);
  EXPECT_EQ(pair.pairValue2, -4);
  EXPECT_EQ(pair.pairFlag1, 5);
  EXPECT_EQ(pair.pairFlag2, 6);
  // The host request never sets a join tree, and its absence is carried over as null, not as an
  // empty tree.
  EXPECT_EQ(copy->joinTree, nullptr);
}

TEST_F(RequestCopyTest, TheJoinTreeIsCopiedWithTheRequest) {
  HostRequest host;
  // The tree is made by the test and not by the host, so the test frees it itself; otherwise the
  // live count in the teardown would not come back to its start.
  DbJoinTree* tree = createRecord<DbJoinTree>();
  ASSERT_EQ(addLeftLeaf(*tree, host.a), 0);
  ASSERT_EQ(addRightLeaf(*tree, host.a), 0);
  host.request.joinTree = tree;
  ASSERT_EQ(copyOf(&host.request), 0);
  ASSERT_NE(copy->joinTree, nullptr);
  EXPECT_NE(copy->joinTree, tree) << "a tree of the copy's own";
  EXPECT_EQ(copy->joinTree->nodeKind, JoinNode_Interior);
  ASSERT_NE(copy->joinTree->left, nullptr);
  // The parent link must lead to the new root. A plain copy of the member would point back into
  // the source tree.
  EXPECT_EQ(copy->joinTree->left->parent, copy->joinTree);
  // The source goes while the copy is still alive, so destroying the copy in the teardown runs
  // without the source tree.
  freeRecord(tree);
}

// Hosts of every age: the field pairs are read only when the record holds
// both of their members; everything else always.
struct SizeCase {
  std::uint32_t size;
  bool fieldPairs;
};

// Deriving from the fixture brings its live count check to each size as well.
class RequestSizeTest : public RequestCopyTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RequestSizeTest, FieldPairsNeedTheirMembersInTheRecord) {
  HostRequest host(GetParam().size);
  ASSERT_EQ(copyOf(&host.request), 0);
  // The claimed size is carried over as a number, even when it is 0 or larger than the record the
  // driver knows.
  EXPECT_EQ(copy->size, GetParam().size) << "the host's size is kept";
  EXPECT_EQ(copy->nTables, 2u);
  EXPECT_EQ(copy->nParameters, 1u);
  EXPECT_EQ(copy->readOption, -3);
  EXPECT_NE(copy->recordSelection, nullptr);
  // The host's count is 2 in each case, so the 0 expected for a short record shows that the count
  // itself was disregarded, not just the array.
  EXPECT_EQ(copy->nFieldPairs, GetParam().fieldPairs ? 2u : 0u);
  EXPECT_EQ(copy->fieldPairs != nullptr, GetParam().fieldPairs);
}

// Named by the member they end with (the 32-bit build's 20, 62, 64, 68, 71
// and 72).
#define END_OF(member) \
  static_cast<std::uint32_t>(offsetof(QueryRequest, member) + sizeof(QueryRequest::member))

// The sizes close in on the boundary from both sides: a record that holds the count but not the
// pointer, one that lacks only the pointer's last byte, and one that ends exactly after it. The
// last case is 100 bytes longer than the known record and must still be accepted.
INSTANTIATE_TEST_SUITE_P(Sizes, RequestSizeTest,
                         ::testing::Values(SizeCase{0, false}, SizeCase{END_OF(requiredFields), false},
                                           SizeCase{END_OF(readOption), false},
                                           SizeCase{END_OF(padding), false},
                                           SizeCase{END_OF(nFieldPairs), false},
                                           SizeCase{END_OF(fieldPairs) - 1, false},
                                           SizeCase{END_OF(fieldPairs), true},
                                           SizeCase{sizeof(QueryRequest) + 100, true}));

TEST_F(RequestCopyTest, AShortTableKeepsItsConstructionValues) {
  HostRequest host;
  // The table claims to end right after hostText. The flag and the second text are set all the
  // same, so that reading beyond the claimed size would bring 9 and "beyond" into the copy.
  host.a->size = static_cast<std::uint32_t>(offsetof(TableInfo, hostText) + sizeof(char16_t*));
  host.a->hostText = host.host.text(u"kept");
  host.a->hostFlag = 9;
  host.a->hostText2 = host.host.text(u"beyond");
  ASSERT_EQ(copyOf(&host.request), 0);
  const TableInfo& table = *copy->tables[0];
  // Unlike the request, whose size is kept, a copied table states the full size, since the copy is
  // a complete record whatever the host's was.
  EXPECT_EQ(table.size, sizeof(TableInfo));
  EXPECT_EQ(wideString(table.hostText), u"kept");
  EXPECT_EQ(table.hostFlag, 0);
  EXPECT_EQ(table.hostText2, nullptr);
  EXPECT_EQ(table.ownsHostBlock, 1);
  ASSERT_NE(table.tableProperties, nullptr);
  EXPECT_EQ(table.tableProperties->count, 0u);
}

TEST_F(RequestCopyTest, ANullRequestGivesAnEmptyOne) {
  // A null source counts as success and still hands out a request that the caller has to destroy.
  ASSERT_EQ(copyOf(nullptr), 0);
  EXPECT_EQ(copy->size, sizeof(QueryRequest));
  EXPECT_EQ(copy->nTables, 0u);
  EXPECT_EQ(copy->tables, nullptr);
  EXPECT_EQ(copy->recordSelection, nullptr);
}

TEST_F(RequestCopyTest, NullEntriesBecomeConstructedRecords) {
  HostRequest host;
  // The counts stay as they were, so these are null entries inside valid arrays. That is accepted,
  // whereas a missing array with a count above zero is refused.
  host.tables[0] = nullptr;
  host.required[0] = nullptr;
  host.sorts[0] = nullptr;
  host.values[0] = nullptr;
  ASSERT_EQ(copyOf(&host.request), 0);
  ASSERT_NE(copy->tables[0], nullptr);
  EXPECT_EQ(copy->tables[0]->alias, nullptr);
  ASSERT_NE(copy->requiredFields[0], nullptr);
  EXPECT_EQ(copy->requiredFields[0]->valueType, notSetValue);
  EXPECT_EQ(copy->sortFields[0], nullptr) << "nothing to copy";
  ASSERT_NE(copy->parameterValues[0], nullptr);
  EXPECT_FALSE(hasValue(*copy->parameterValues[0]));
}

TEST_F(RequestCopyTest, SelectionNodesOfEveryKind) {
  QueryHost host;
  FieldInfo* field = host.field(host.table(u"A"), u"f");
  SelectionNode* withTerm = host.node(SelectionNode_AllOf, {host.node(0)});
  withTerm->term = host.term(field, 1, nullptr)->term;  // not copied for an all-of
  // Each source node has both a child and a term, whatever its kind, so the result shows which of
  // the two the kind lets through: children for 1 and 2, the term for 3, neither for the rest.
  // Kinds outside the known ones, such as -1, still copy successfully and keep their number.
  for (std::int32_t kind : {0, 1, 2, 3, 4, 5, 6, -1}) {
    SCOPED_TRACE(kind);
    SelectionNode* source = host.node(kind, {host.term(field, 4, host.int32(1))});
    // The node's own term has comparison 5 and the child's has 4, so the check for 5 below proves
    // that the right one was copied.
    source->term = host.term(field, 5, host.int32(2))->term;
    SelectionNode* node = nullptr;
    ASSERT_EQ(copySelectionTree(source, &node), 0);
    EXPECT_EQ(node->size, sizeof(SelectionNode));
    EXPECT_EQ(node->nodeKind, kind);
    const bool children = kind == 1 || kind == 2;
    EXPECT_EQ(node->nChildren, children ? 1u : 0u);
    EXPECT_EQ(node->children != nullptr, children);
    EXPECT_EQ(node->term != nullptr, kind == 3);
    if (kind == 3) {
      EXPECT_EQ(node->term->comparison, 5);
      EXPECT_NE(node->term->field, field);
    }
    // These nodes are not part of the fixture's request, so each has to be freed here before the
    // pointer is used again.
    freeSelectionTree(node);
  }
  SelectionNode* node = nullptr;
  ASSERT_EQ(copySelectionTree(nullptr, &node), 0);
  EXPECT_EQ(node->nodeKind, SelectionNode_Empty);
  freeSelectionTree(node);
  // A term without field gets a constructed one; a null child a node of kind 0.
  ASSERT_EQ(copySelectionTree(host.allOf({host.term(nullptr, 2, host.int32(1)), nullptr}), &node), 0);
  ASSERT_NE(node->children[0]->term->field, nullptr);
  EXPECT_EQ(node->children[0]->term->field->valueType, notSetValue);
  EXPECT_EQ(node->children[1]->nodeKind, SelectionNode_Empty);
  freeSelectionTree(node);
}

// ---- What cannot be copied whole ---------------------------------------------------

struct RefusedCase {
  const char* name;
  // Changes a single thing in an otherwise valid request, so the answer can be put down to that
  // change. A plain function pointer is enough because none of the lambdas captures anything.
  void (*spoil)(HostRequest&);
  DbError result;
};

// Depth counts the nodes from root to term: 1 gives the bare term, 3 gives an all-of in an all-of
// around it. The limit plus one is thus exactly one node too many.
SelectionNode* chain(QueryHost& host, FieldInfo* field, std::uint32_t depth) {
  SelectionNode* node = host.term(field, 1, host.int32(1));
  for (std::uint32_t level = 1; level < depth; ++level) node = host.allOf({node});
  return node;
}

// Counts in the same way: depth 1 is the bare integer, depth 3 a list in a list around it.
DbValue* nested(QueryHost& host, std::uint32_t depth) {
  DbValue* value = host.int32(1);
  for (std::uint32_t level = 1; level < depth; ++level) value = host.list({value});
  return value;
}

// The rows that clear an array leave its count above zero; it is this mismatch that is refused.
const RefusedCase kRefused[] = {
    {"tables", [](HostRequest& h) { h.request.tables = nullptr; }, 11},
    {"required fields", [](HostRequest& h) { h.request.requiredFields = nullptr; }, 11},
    {"sort fields", [](HostRequest& h) { h.request.sortFields = nullptr; }, 11},
    {"group fields", [](HostRequest& h) { h.request.groupFields = nullptr; }, 11},
    {"parameters", [](HostRequest& h) { h.request.parameters = nullptr; }, 11},
    {"parameter values", [](HostRequest& h) { h.request.parameterValues = nullptr; }, 11},
    {"field pairs", [](HostRequest& h) { h.request.fieldPairs = nullptr; }, 11},
    {"children", [](HostRequest& h) { h.request.recordSelection->children = nullptr; }, 11},
    {"second selection's children",
     [](HostRequest& h) {
       // The node is built with one null child, which alone would be accepted, so that its count
       // is 1 when the array is then taken away.
       h.request.secondSelection = h.host.node(SelectionNode_AnyOf, {nullptr});
       h.request.secondSelection->children = nullptr;
     },
     11},
    {"qualifiers", [](HostRequest& h) { h.a->nQualifiers = 2; }, 11},
    {"list values",
     [](HostRequest& h) { static_cast<DbValueList*>(h.parameter.defaultValue->data)->values = nullptr; },
     11},
    {"value kind", [](HostRequest& h) { h.values[0]->kind = 9; }, 11},
    {"value type", [](HostRequest& h) { h.values[0]->valueType = 19; }, 11},
    {"term value kind",
     [](HostRequest& h) { h.request.secondSelection->term->value->kind = 6; }, 11},
    {"value nested too deep", [](HostRequest& h) { h.values[0] = nested(h.host, kMaxValueDepth + 1); },
     11},
    {"selection too deep",
     [](HostRequest& h) { h.request.recordSelection = chain(h.host, h.onA, kMaxSelectionDepth + 1); },
     11},
    {"selection in a loop",
     [](HostRequest& h) { h.request.recordSelection->children[0] = h.request.recordSelection; }, 11},
    {"join tree with a child of an unknown kind",
     [](HostRequest& h) {
       // The request is read after this lambda has returned, so the nodes must outlive it. Both
       // are constructed afresh on each call, before their members are set.
       static DbJoinTree join, unknown;
       constructJoinTree(&join);
       constructJoinTree(&unknown);
       unknown.nodeKind = 7;
       join.nodeKind = JoinNode_Interior;
       join.left = &unknown;
       h.request.joinTree = &join;
     },
     DbError_MalformedJoinTree},
};

class RequestRefusedTest : public RequestCopyTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RequestRefusedTest, AnswersItsCodeAndMakesNothing) {
  HostRequest host;
  GetParam().spoil(host);
  EXPECT_EQ(copyOf(&host.request), GetParam().result);
  // No half-made request is handed out. Parts copied before the refusal must have been freed by
  // then, which the live count in the teardown checks.
  EXPECT_EQ(copy, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestRefusedTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, and they must differ from each other. "second selection's
                           // children" becomes "second_selection_s_children".
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += (*p == ' ' || *p == '\'') ? '_' : *p;
                           return name;
                         });

TEST_F(RequestCopyTest, TheDeepestTreesAndValuesAreCopied) {
  HostRequest host;
  host.request.recordSelection = chain(host.host, host.onA, kMaxSelectionDepth);
  host.values[0] = nested(host.host, kMaxValueDepth);
  ASSERT_EQ(copyOf(&host.request), 0);
  const SelectionNode* node = copy->recordSelection;
  // The loop takes one step fewer than the depth, just as the chain was built, and so ends on the
  // term. Its table shows that re-pointing reaches as deep as copying does.
  for (std::uint32_t level = 1; level < kMaxSelectionDepth; ++level) node = node->children[0];
  EXPECT_EQ(node->term->field->table, copy->tables[0]);
}

// ---- Assertions --------------------------------------------------------------------

// A logging library that wants assertions and keeps them as "source:text".
class AssertionLog : public EnvWrapper {
 public:
  AssertionLog() : EnvWrapper(Env::Default()) {
    // Set before logging starts, because the assertion callback has no object of its own and finds
    // its log through this pointer. Only one log can be in use at a time for the same reason.
    current = this;
    logging_.start(-1, 0);
  }
  ~AssertionLog() override {
    // Logging stops while the pointer is still valid; in the other order a late assertion would go
    // through null.
    logging_.stop();
    current = nullptr;
  }

  std::vector<std::string> records;

  std::optional<std::u16string> machineRegistryString(const char16_t*, const char16_t*) override {
    return u"/log/";
  }
  // No library is loaded. The address only has to be non-null to pass for a handle, and the symbol
  // lookup below ignores it.
  platform::ModuleHandle loadLibrary(const std::string&) override { return &current; }
  void* findSymbol(platform::ModuleHandle, const char* name) override {
    if (std::string(name) == "InitializeLogger") return reinterpret_cast<void*>(&initialize);
    if (std::string(name) == "AssertToLogfile") return reinterpret_cast<void*>(&assertion);
    return nullptr;
  }
  void freeLibrary(platform::ModuleHandle) override {}

 private:
  static int VLLOGGER_CDECL initialize(std::uint8_t* flag, std::int32_t, std::int32_t) {
    *flag = 1;
    return 1;
  }
  static void VLLOGGER_API assertion(const char* source, std::int32_t, const char* expression) {
    // The integer argument is left out of the record, so the expected texts depend on the source
    // name and the expression alone.
    current->records.push_back(std::string(source) + ":" + expression);
  }
  static inline AssertionLog* current = nullptr;
  Logging logging_{*this};
};

TEST_F(RequestCopyTest, NullHostEntriesAndUnknownKindsAreRecorded) {
  AssertionLog log;
  HostRequest host;
  host.tables[1] = nullptr;
  host.required[2] = nullptr;
  SelectionNode* kindFour = host.host.node(4);
  host.request.recordSelection = kindFour;
  ASSERT_EQ(copyOf(&host.request), 0);
  // The whole list is compared, so the order counts too: tables come first, then required fields,
  // then the selection.
  EXPECT_EQ(log.records, (std::vector<std::string>{"dbapi:tables[nTable] != NULL",
                                                   "dbapi:requiredFields[reqFieldN] != NULL",
                                                   "dbapi:FALSE", "dbapi:FALSE"}))
      << "a kind-4 node when copied and when re-pointed";
  log.records.clear();
  destroyQueryRequest(copy);
  // Without this the teardown would destroy the same request a second time.
  copy = nullptr;
  EXPECT_EQ(log.records, std::vector<std::string>{"dbapi:FALSE"}) << "and when destroyed";

  log.records.clear();
  // A count without an array makes table a impossible to copy. The other null entries are still in
  // place, so finding this record last also shows that none of them was recorded after it.
  host.a->nQualifiers = 1;
  EXPECT_EQ(copyOf(&host.request), 11);
  EXPECT_EQ(log.records.back(), "dbapi:otherTable->qualifiers != NULL");
}

// ---- Running out of memory ---------------------------------------------------------

TEST(RequestMemoryTest, EveryAllocationFailingAnswersTenWithNothingMade) {
  HostRequest host;
  // Together with the array set below this gives a valid table, so that the allocations for
  // qualifiers are among those that fail.
  host.a->nQualifiers = 1;
  char16_t* qualifier = host.host.text(u"dbo");
  host.a->qualifiers = &qualifier;
  // A single failure finds code that carries on and succeeds without the missing part; failing
  // from then on finds cleanup that itself needs memory.
  for (bool onlyOne : {true, false}) {
    // There is no upper bound because the number of allocations is not known here. If a copy needs
    // three, the runs for 0, 1 and 2 fail, run 3 meets no failure and ends the loop.
    for (long n = 0;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + (onlyOne ? " alone" : " and later"));
      const long live = hostAllocationCounts().live;
      const long failures = hostAllocationFailuresOnThisThread();
      QueryRequest* copy = nullptr;
      failHostAllocationAfter(n, onlyOne);
      const DbError result = copyQueryRequest(&host.request, &copy);
      // Switched off at once, so that neither the cleanup nor the test's own checks run into the
      // failure.
      failHostAllocationAfter(-1);
      // Decided by the failure counter and not by the result, so a copy that reports success
      // despite a failed allocation is caught by the check for 10.
      const bool failed = hostAllocationFailuresOnThisThread() != failures;
      destroyQueryRequest(copy);
      EXPECT_EQ(hostAllocationCounts().live, live);
      if (!failed) {
        EXPECT_EQ(result, 0);
        break;
      }
      EXPECT_EQ(result, 10) << "never a copy that lost a part";
      EXPECT_EQ(copy, nullptr);
    }
  }
}

}  // namespace
}  // namespace vldb
