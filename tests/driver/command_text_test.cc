// The command text of a query: the parts of the legacy driver's command
// joined with every combination of the three clause overrides (replace flag
// set or not, texts A and B present, empty or absent, clause texts present
// or absent), the whole-statement flag, and narrow texts in the code page.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/command_text.h"
#include "driver/driver_fixture.h"
#include "driver/linked_query_fixture.h"
#include "driver/server_handle.h"
#include "query_host.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

// Checks first how the command text is put together, then how buildCommand hands it out. The first
// tests feed hand-made parts and override groups straight to composeCommandText and compare the
// whole result. BuildCommandTest starts from a valid request and spoils one argument at a time,
// expecting refusal before the legacy library is called. BuiltCommandTest runs a prepared linked
// query over the scripted library, whose command parts it sets, and compares the text, the request
// and the open files afterwards. The text handed out is host memory, which the tests free after
// success and failure alike.
constexpr std::uint32_t kCodePage = 1252;

// A null clause text, not an empty one, stands for an absent clause, so parts(false, false, false)
// composes to "SELECT a, b FROM t". The casts are there because the record holds mutable pointers;
// they point at string literals, so nothing may write through them and nothing needs freeing.
PreQECommandText parts(bool second = true, bool third = true, bool closing = true) {
  PreQECommandText p{};
  p.opening1 = const_cast<char*>("SELECT ");
  p.opening2 = const_cast<char*>("a, b");
  p.firstKeyword = const_cast<char*>(" FROM ");
  p.firstText = const_cast<char*>("t");
  p.secondKeyword = const_cast<char*>(" WHERE ");
  p.secondText = second ? const_cast<char*>("a = 1") : nullptr;
  p.thirdKeyword = const_cast<char*>(" ORDER BY ");
  p.thirdText = third ? const_cast<char*>("b") : nullptr;
  p.closingKeyword = const_cast<char*>(" LIMIT ");
  p.closingText = closing ? const_cast<char*>("9") : nullptr;
  return p;
}

// Units from 0x80 up become '?', so an unexpected character shows up as a mismatch instead of
// vanishing from the comparison. Tests of accented text therefore compare the UTF-16 result
// directly.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// An override group: replace flag, text A and text B, with "-" for a null
// text.
struct Group {
  std::int16_t replace;
  std::u16string a, b;
  // The record borrows this group's strings, so the group must outlive its use. "-" becomes a null
  // pointer, while an empty string gives the address of its terminator, a non-null empty text; the
  // two are separate cases below.
  ClauseOverride record() {
    return {replace, 0, a == u"-" ? nullptr : &a[0], b == u"-" ? nullptr : &b[0]};
  }
};

// The groups are taken by value: the copies are mutable, as record() needs, and live until the
// text has been composed, so the borrowed pointers stay valid. Each array position goes with the
// clause of the same rank: 0 with " FROM ", 1 with " WHERE ", 2 with " ORDER BY ".
std::string compose(const PreQECommandText& p, Group first, Group second, Group third) {
  ClauseOverrides overrides{};
  overrides.clauses[0] = first.record();
  overrides.clauses[1] = second.record();
  overrides.clauses[2] = third.record();
  return narrow(composeCommandText(p, &overrides, kCodePage));
}

TEST(CommandTextTest, WithoutOverridesTheClausesComeWhereTheirTextsArePresent) {
  EXPECT_EQ(narrow(composeCommandText(parts(), nullptr, kCodePage)),
            "SELECT a, b FROM t WHERE a = 1 ORDER BY b LIMIT 9");
  EXPECT_EQ(narrow(composeCommandText(parts(false, false, false), nullptr, kCodePage)),
            "SELECT a, b FROM t");
  PreQECommandText noFirst = parts(false, true, false);
  // With no first text the keyword " FROM " is still written, and " ORDER BY b" follows directly.
  // Each brings its own space, hence the two blanks in the expected text.
  noFirst.firstText = nullptr;
  EXPECT_EQ(narrow(composeCommandText(noFirst, nullptr, kCodePage)),
            "SELECT a, b FROM  ORDER BY b") << "the first keyword always comes";
  EXPECT_EQ(narrow(composeCommandText(PreQECommandText{}, nullptr, kCodePage)), "");
}

TEST(CommandTextTest, TheWholeStatementIsTheTwoOpeningPartsWhateverTheOverridesSay) {
  PreQECommandText p = parts();
  p.wholeStatement = 1;
  // Both kinds of override are passed, replacing and surrounding, and neither leaves a trace: the
  // result is opening1 and opening2 joined, without even the " FROM " keyword.
  EXPECT_EQ(compose(p, {1, u"X", u"Y"}, {1, u"X", u"-"}, {0, u"X", u"Y"}), "SELECT a, b");
  EXPECT_EQ(narrow(composeCommandText(p, nullptr, kCodePage)), "SELECT a, b");
}

TEST(CommandTextTest, EveryOverrideCombinationOfEachClause) {
  const Group none{0, u"-", u"-"};
  struct Case {
    const char* what;
    Group group;
    bool clauseText;
    const char* first;   // the first clause as it comes out
    const char* other;   // the second clause (the third alike)
  };
  // Without the flag, A and B surround the clause text; with it, A takes the text's place and B is
  // dropped, so {1, "R", ">"} gives " WHERE R". The first clause differs from the other two when
  // nothing is left to write: it keeps its keyword, as in " FROM " for a null A or " FROM <>" for
  // an absent text, where the second and third disappear whole.
  const Case cases[] = {
      {"nothing", {0, u"-", u"-"}, true, " FROM t", " WHERE a = 1"},
      {"A and B around", {0, u"<", u">"}, true, " FROM <t>", " WHERE <a = 1>"},
      {"A only", {0, u"<", u"-"}, true, " FROM <t", " WHERE <a = 1"},
      {"B only", {0, u"-", u">"}, true, " FROM t>", " WHERE a = 1>"},
      {"empty A and B", {0, u"", u""}, true, " FROM t", " WHERE a = 1"},
      {"no clause text: left out, overrides included", {0, u"<", u">"}, false, " FROM <>", ""},
      {"replaced by A", {1, u"R", u">"}, true, " FROM R", " WHERE R"},
      {"replaced by an empty A", {1, u"", u">"}, true, " FROM ", ""},
      {"replaced by a null A", {1, u"-", u">"}, true, " FROM ", ""},
      {"replaced without clause text", {1, u"R", u"-"}, false, " FROM R", " WHERE R"},
      {"any non-zero flag replaces", {-1, u"R", u"-"}, true, " FROM R", " WHERE R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The closing clause is left out, so each expected string ends with the third clause. The flag
    // governs all three clause texts together; the first has no parameter in parts() and is
    // cleared separately.
    PreQECommandText p = parts(c.clauseText, c.clauseText, false);
    if (!c.clauseText) p.firstText = nullptr;
    // What the clauses without an override add after the one being tested.
    const std::string rest2 = c.clauseText ? " ORDER BY b" : "";
    const std::string rest1 = c.clauseText ? " WHERE a = 1" : "";
    EXPECT_EQ(compose(p, c.group, none, none), std::string("SELECT a, b") + c.first + rest1 + rest2);
    EXPECT_EQ(compose(p, none, c.group, none),
              std::string("SELECT a, b FROM ") + (c.clauseText ? "t" : "") + c.other + rest2);
    std::string third = c.other;
    // The table spells out the second clause, and the expectation for the third is derived from
    // it. " WHERE <a = 1>" loses its 7-character keyword and becomes " ORDER BY <a = 1>", then the
    // 5 characters "a = 1" give way to "b": " ORDER BY <b>". An empty expectation matches neither
    // step and stays empty.
    if (third.rfind(" WHERE ", 0) == 0) third = " ORDER BY " + third.substr(7);
    if (c.clauseText && third.find("a = 1") != std::string::npos)
      third.replace(third.find("a = 1"), 5, "b");
    EXPECT_EQ(compose(p, none, none, c.group),
              std::string("SELECT a, b FROM ") + (c.clauseText ? "t" : "") + rest1 + third);
  }
}

TEST(CommandTextTest, AllThreeOverriddenAtOnceWithTheClosingClauseLeftAlone) {
  // One override of each kind: A goes before "t", "b > 2" replaces "a = 1" while its B is ignored,
  // and B follows "b". " LIMIT 9" comes out as the parts give it.
  EXPECT_EQ(compose(parts(), {0, u"DISTINCT_ ", u"-"}, {1, u"b > 2", u"ignored"},
                    {0, u"-", u" DESC"}),
            "SELECT a, b FROM DISTINCT_ t WHERE b > 2 ORDER BY b DESC LIMIT 9");
}

TEST(CommandTextTest, TextsAreNarrowInTheCodePageAndComeBackAsUtf16) {
  PreQECommandText p = parts(false, false, false);
  // Byte 0xE9 is U+00E9 in code page 1252, so the parts are decoded with the code page passed in.
  p.firstText = const_cast<char*>("caf\xe9");
  ClauseOverrides overrides{};
  // The override begins with its own blank because the pieces are joined without a separator.
  std::u16string b = u" \u00e9t\u00e9";
  overrides.clauses[0] = {0, 0, nullptr, &b[0]};
  EXPECT_EQ(composeCommandText(p, &overrides, kCodePage), u"SELECT a, b FROM caf\u00e9 \u00e9t\u00e9");
  // A text without a form in the code page adds nothing.
  std::u16string alien = u"\u4e2d";
  overrides.clauses[0] = {0, 0, &alien[0], nullptr};
  EXPECT_EQ(composeCommandText(p, &overrides, kCodePage), u"SELECT a, b FROM caf\u00e9");
}

class BuildCommandTest : public DriverTest {
 protected:
  // Sets up the smallest request that the argument checks accept, one table and one field, so that
  // each refusal below comes from the one thing a call changes. The check is an EXPECT because
  // ASSERT returns from the function, which a constructor does not allow.
  BuildCommandTest() {
    EXPECT_EQ(initialize(), DbError_Success);
    server = ServerHandle::create(*driver);
    request.size = sizeof request;
    request.nTables = 1;
    request.tables = tables;
    request.nRequiredFields = 1;
    request.requiredFields = fields;
    options.size = sizeof options;
  }
  ~BuildCommandTest() override { ServerHandle::destroy(server); }

  QueryHost host;
  // Members are initialised in the order they are declared: host has to come before the tables and
  // fields it makes, and tables before fields, which refers to tables[0].
  TableInfo* tables[1] = {host.table(u"T", u"t")};
  FieldInfo* fields[1] = {host.field(tables[0], u"id")};
  QueryRequest request{};
  QueryOptions options{};
  ServerHandle* server = nullptr;
};

TEST_F(BuildCommandTest, ArgumentsAreCheckedBeforeAnyLegacyCall) {
  // Counted after the constructor, since initialising the driver may already have made legacy
  // calls.
  const std::size_t callsBefore = legacy.calls.size();
  char16_t* text = reinterpret_cast<char16_t*>(&request);  // must be overwritten
  EXPECT_EQ(buildCommand(*driver, nullptr, &request, &options, 1, &text, &error),
            DbError_InvalidArgument);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(buildCommand(*driver, server, nullptr, &options, 1, &text, &error),
            DbError_InvalidArgument);
  EXPECT_EQ(buildCommand(*driver, server, &request, nullptr, 1, &text, &error),
            DbError_InvalidArgument);
  EXPECT_EQ(buildCommand(*driver, server, &request, &options, 1, nullptr, &error),
            DbError_InvalidArgument);
  // The spoiled requests are copies, so the original stays valid for the calls that follow.
  QueryRequest noTables = request;
  noTables.nTables = 0;
  EXPECT_EQ(buildCommand(*driver, server, &noTables, &options, 1, &text, &error),
            DbError_InvalidArgument);
  TableInfo* none[1] = {nullptr};
  QueryRequest nullTable = request;
  nullTable.tables = none;
  EXPECT_EQ(buildCommand(*driver, server, &nullTable, &options, 1, &text, &error),
            DbError_InvalidArgument);
  // The pointer is set to rubbish once more, because this refusal has a different answer and must
  // clear the output as well: a build-only flag of 0 is not supported, rather than an invalid
  // argument.
  text = reinterpret_cast<char16_t*>(&request);
  EXPECT_EQ(buildCommand(*driver, server, &request, &options, 0, &text, &error),
            DbError_NotSupported);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(legacy.calls.size(), callsBefore) << "no legacy call";
  EXPECT_EQ(error, nullptr) << "no error record";
}

// ---- Over the scripted library ----

class BuiltCommandTest : public LinkedQueryTest {
 protected:
  BuiltCommandTest() {
    legacy.commandParts = {"SELECT ", "a.id, a.name", " FROM ", "T a, U b, V c", " WHERE ",
                           "a.id = b.key", " ORDER BY ", "c.code", " HAVING ", "1 = 1", 0};
  }
  ~BuiltCommandTest() override { hostFree(text); }

  // Frees the text of the previous call first, so a test can build several times, and clears the
  // pointer so that a text seen afterwards comes from this call. The last text is left to the
  // destructor.
  DbError build(std::int16_t buildOnly = 1) {
    hostFree(text);
    text = nullptr;
    prepare();
    return buildCommand(*driver, server(), &request, &options, buildOnly, &text, &error);
  }

  // Every byte of the host's join nodes, marks included.
  std::vector<unsigned char> treeBytes() const {
    std::vector<unsigned char> bytes;
    // Walks the tree with a stack of its own, and null children are skipped when popped. The
    // visiting order does not matter as long as two walks agree, which they do while the links are
    // unchanged. The bytes include the pointers, so a relinked node shows up too.
    std::vector<const DbJoinTree*> pending = {request.joinTree};
    while (!pending.empty()) {
      const DbJoinTree* node = pending.back();
      pending.pop_back();
      if (node == nullptr) continue;
      const auto* at = reinterpret_cast<const unsigned char*>(node);
      bytes.insert(bytes.end(), at, at + sizeof *node);
      // Each join node carries a binary tree of conditions, which is walked completely before the
      // next node is taken.
      std::vector<const DbJoinCondition*> conditions = {node->conditions};
      while (!conditions.empty()) {
        const DbJoinCondition* c = conditions.back();
        conditions.pop_back();
        if (c == nullptr) continue;
        const auto* cat = reinterpret_cast<const unsigned char*>(c);
        bytes.insert(bytes.end(), cat, cat + sizeof *c);
        conditions.push_back(c->left);
        conditions.push_back(c->right);
      }
      pending.push_back(node->left);
      pending.push_back(node->right);
    }
    return bytes;
  }

  char16_t* text = nullptr;
};

TEST_F(BuiltCommandTest, TheCommandComesFromTheLegacyPartsWithTheOverridesApplied) {
  request.joinTree->visited = 7;  // a host's own mark
  // Run before the copies are taken, so that what it sets in the request is already in them;
  // build() runs it again.
  prepare();
  // This copy covers the request's own members. The join tree lies behind a pointer, so it needs
  // the separate copy of its bytes.
  const QueryRequest before = request;
  const std::vector<unsigned char> treeBefore = treeBytes();
  ASSERT_EQ(build(3), DbError_Success) << utf8FromWide(takeMessage());
  ASSERT_NE(text, nullptr);
  // "TOP 3 " stands before the legacy table list, and "x > 1" has replaced the legacy condition
  // "a.id = b.key".
  EXPECT_EQ(std::u16string(text),
            u"SELECT a.id, a.name FROM TOP 3 T a, U b, V c WHERE x > 1 ORDER BY c.code HAVING 1 = 1");
  ASSERT_EQ(legacy.queries.size(), 1u);
  EXPECT_EQ(received().buildOnly, 3);
  EXPECT_EQ(clauses().links.size(), 2u) << "the same links as an executed query";
  EXPECT_EQ(clauses().sortEntries.size(), 2u);
  EXPECT_TRUE(clauses().commandTextZeroed);
  EXPECT_EQ(std::memcmp(&before, &request, sizeof request), 0) << "the request is not changed";
  EXPECT_EQ(treeBytes(), treeBefore) << "nor its join tree, marks included";
  EXPECT_TRUE(legacy.openFiles.empty()) << "the rowset of the call is gone";
}

TEST_F(BuiltCommandTest, TheTextComesOutWhenTheBuildFails) {
  // The failure comes from the legacy call itself, after the parts are known, so the complete text
  // is still handed out beside the error and has to be freed as after a success.
  legacy.fail(OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex, OLD_DB::physDbFailed, u"no such column");
  EXPECT_EQ(build(), DbError_GeneralFailure);
  EXPECT_EQ(takeMessage(), u"no such column");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text),
            u"SELECT a.id, a.name FROM TOP 3 T a, U b, V c WHERE x > 1 ORDER BY c.code HAVING 1 = 1");
  EXPECT_TRUE(legacy.openFiles.empty());

  // A build that fails before the legacy driver is called: nothing but the
  // overrides, which stand for their clauses.
  legacy.queries.clear();
  fields.push_back(host.field(t, u"missing"));
  EXPECT_EQ(build(), DbError_GeneralFailure);
  takeMessage();
  ASSERT_NE(text, nullptr);
  // Without legacy parts there are no keywords or clause texts, so "TOP 3 " and "x > 1" meet
  // directly. Once the overrides are gone too, the text is empty but still not null.
  EXPECT_EQ(std::u16string(text), u"TOP 3 x > 1");
  options.clauseOverrides = nullptr;
  EXPECT_EQ(build(), DbError_GeneralFailure);
  takeMessage();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"");
  EXPECT_TRUE(legacy.queries.empty());
  EXPECT_TRUE(legacy.openFiles.empty());
}

TEST_F(BuiltCommandTest, TheWholeStatementIsTheOpeningParts) {
  legacy.commandParts.wholeStatement = 1;
  ASSERT_EQ(build(), DbError_Success);
  EXPECT_EQ(std::u16string(text), u"SELECT a.id, a.name");
}

TEST_F(BuiltCommandTest, EveryAllocationFailingLeavesNothingBehind) {
  // Prepared outside the repeated call, which goes to buildCommand directly instead of through
  // build(), so the allocations put to the test are those of the call.
  prepare();
  everyAllocationFailing(
      [&] { return buildCommand(*driver, server(), &request, &options, 1, &text, &error); },
      [&](DbError answer) {
        // Here a text comes with success and with nothing else, unlike a build that the legacy
        // driver rejects, which hands out its text along with the failure.
        EXPECT_EQ(answer == DbError_Success, text != nullptr);
        hostFree(text);
        text = nullptr;
        EXPECT_TRUE(legacy.openFiles.empty());
      });
}

}  // namespace
}  // namespace vldb::testing
