// DbGetServerFunctionInfo, DbFreeServerFunctionInfo and
// DbParseExpressionOnServer over the scripted legacy library: the six
// groups in their order with arguments and details, groups the legacy
// driver does not list, the category names in each language, expressions
// accepted and refused with the type and size rules, failures of each
// legacy call and running out of memory at every allocation.

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/catalog_fixture.h"
#include "driver/server_functions.h"
#include "model/host_records.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

using ::testing::ElementsAre;
using Function = ScriptedLegacy::Function;

// ---- Server functions ----

// An argument or detail entry: its name and value type.
struct EntryView {
  std::string name;
  std::uint32_t valueType;
  bool operator==(const EntryView& o) const { return name == o.name && valueType == o.valueType; }
  friend void PrintTo(const EntryView& v, std::ostream* os) {
    *os << v.name << ":" << v.valueType;
  }
};

struct FunctionView {
  std::string name;
  std::uint32_t valueType;
  std::vector<EntryView> arguments;
  // Without a detail record this is empty; a detail record with no entries would be a value and an
  // empty vector, so the two do not compare equal.
  std::optional<std::pair<std::int32_t, std::vector<EntryView>>> detail;  // value, entries
  bool operator==(const FunctionView& o) const {
    return name == o.name && valueType == o.valueType && arguments == o.arguments &&
           detail == o.detail;
  }
  friend void PrintTo(const FunctionView& v, std::ostream* os) {
    *os << v.name << ":" << v.valueType << "(";
    for (const auto& a : v.arguments) PrintTo(a, os), *os << " ";
    *os << ")";
    if (v.detail) {
      *os << " detail " << v.detail->first << " [";
      for (const auto& e : v.detail->second) PrintTo(e, os), *os << " ";
      *os << "]";
    }
  }
};

struct CategoryView {
  std::string name;
  std::vector<FunctionView> functions;
  bool operator==(const CategoryView& o) const {
    return name == o.name && functions == o.functions;
  }
  friend void PrintTo(const CategoryView& v, std::ostream* os) {
    *os << v.name << " {";
    for (const auto& f : v.functions) PrintTo(f, os), *os << "; ";
    *os << "}";
  }
};

// EXPECT is used here and in categoriesOf because the ASSERT macros return without a value and
// cannot stand in a function that returns one. With a count of 0 the array pointer is not read.
std::vector<EntryView> entriesOf(FunctionArgument* const* entries, std::uint32_t count) {
  std::vector<EntryView> views;
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(entries[i]->size, sizeof(FunctionArgument));
    views.push_back({text(entries[i]->name), entries[i]->valueType});
  }
  return views;
}

// Copies the record tree into views, keeping the order handed out and checking the size member of
// each record on the way. The tree must be complete: the pointers of counted entries are followed
// unchecked, while a null detail is allowed.
std::vector<CategoryView> categoriesOf(const ServerFunctionInfo& info) {
  EXPECT_EQ(info.size, sizeof(ServerFunctionInfo));
  std::vector<CategoryView> categories;
  for (std::uint32_t c = 0; c < info.nGroups; ++c) {
    const ServerFunctionGroup& group = *info.groups[c];
    EXPECT_EQ(group.size, sizeof(ServerFunctionGroup));
    CategoryView category{text(group.name), {}};
    for (std::uint32_t f = 0; f < group.nFunctions; ++f) {
      const ServerFunction& function = *group.functions[f];
      EXPECT_EQ(function.size, sizeof(ServerFunction));
      FunctionView view{text(function.name), function.valueType,
                        entriesOf(function.arguments, function.nArguments), std::nullopt};
      if (function.detail != nullptr) {
        EXPECT_EQ(function.detail->size, sizeof(FunctionDetail));
        view.detail = std::make_pair(
            function.detail->detailValue,
            entriesOf(function.detail->entries, function.detail->nEntries));
      }
      category.functions.push_back(view);
    }
    categories.push_back(category);
  }
  return categories;
}

std::vector<std::string> namesOf(const std::vector<CategoryView>& categories) {
  std::vector<std::string> names;
  for (const auto& category : categories) names.push_back(category.name);
  return names;
}

class ServerFunctionsTest : public CatalogTest {
 protected:
  ~ServerFunctionsTest() override { freeServerFunctionInfo(info); }

  // The previous result is freed and the pointer cleared before each call, so a test may call this
  // repeatedly, and a call that hands out nothing leaves null rather than the last answer.
  DbError get(std::int32_t kind = 1) {
    freeServerFunctionInfo(info);
    info = nullptr;
    return getServerFunctionInfo(*driver, server(), kind, &info, &error);
  }
  std::vector<CategoryView> categories() const {
    return info ? categoriesOf(*info) : std::vector<CategoryView>{};
  }
  // One function in every group, so that each category shows.
  void everyGroup() {
    for (auto& group : legacy.functionGroups) group = std::vector<Function>{{"F", 4, {}}};
  }

  ServerFunctionInfo* info = nullptr;
};

TEST_F(ServerFunctionsTest, EveryGroupInItsOrderWithArgumentsAndDetails) {
  legacy.functionGroups[ScriptedLegacy::conversionGroup] =
      std::vector<Function>{{"CAST", 11, {4, 12}, std::nullopt}};
  // The parts of a scripted function are its name, its legacy value type, the types of its
  // arguments and an optional detail with a value and entries. ROUND covers a negative detail
  // value with named entries.
  legacy.functionGroups[ScriptedLegacy::numericGroup] = std::vector<Function>{
      {"ABS", 6, {6}, std::nullopt}, {"ROUND", 6, {6, 2}, ScriptedLegacy::FunctionDetail{
                                                              -2, {{"value", 6}, {"digits", 2}}}}};
  legacy.functionGroups[ScriptedLegacy::systemGroup] =
      std::vector<Function>{{"USER", 11, {}, std::nullopt}};
  legacy.functionGroups[ScriptedLegacy::stringGroup] = std::vector<Function>{
      {"SUBSTR", 12, {12, 4, 4}, ScriptedLegacy::FunctionDetail{7, {{std::nullopt, 12}}}}};
  legacy.functionGroups[ScriptedLegacy::dateTimeGroup] =
      std::vector<Function>{{"NOW", 15, {}, std::nullopt}};
  // The second function has no name; it must still be listed, as "(null)", and not end or shorten
  // the group.
  legacy.functionGroups[ScriptedLegacy::aggregateGroup] =
      std::vector<Function>{{"SUM", 6, {6}, std::nullopt}, {std::nullopt, 4, {}, std::nullopt}};
  ASSERT_EQ(get(), 0);
  // Legacy type 12 is read as a memo (13); arguments have types but no names.
  EXPECT_THAT(
      categories(),
      ElementsAre(
          CategoryView{"Conversion", {{"CAST", 11, {{"(null)", 4}, {"(null)", 13}}, {}}}},
          CategoryView{"Numeric",
                       {{"ABS", 6, {{"(null)", 6}}, {}},
                        {"ROUND", 6, {{"(null)", 6}, {"(null)", 2}},
                         std::make_pair(-2, std::vector<EntryView>{{"value", 6}, {"digits", 2}})}}},
          CategoryView{"System", {{"USER", 11, {}, {}}}},
          CategoryView{"String",
                       {{"SUBSTR", 13, {{"(null)", 13}, {"(null)", 4}, {"(null)", 4}},
                         std::make_pair(7, std::vector<EntryView>{{"(null)", 13}})}}},
          CategoryView{"Date/Time", {{"NOW", 15, {}, {}}}},
          CategoryView{"Aggregate", {{"SUM", 6, {{"(null)", 6}}, {}}, {"(null)", 4, {}, {}}}}));
  EXPECT_EQ(info->groups[1]->functions[0]->detail, nullptr);
  // The legacy information was already given back when the categories were read above, so the
  // record must hold copies of the names and not pointers into the legacy tree.
  EXPECT_EQ(legacy.count("SQLFreeFunctionInfoFromServer"), 1);
}

TEST_F(ServerFunctionsTest, GroupsTheLegacyDriverDoesNotListAreLeftOut) {
  struct Case {
    std::vector<ScriptedLegacy::FunctionGroupIndex> listed;
    std::vector<std::string> categories;
  };
  // The second row lists String before System and expects System first: the order is fixed by the
  // groups' places, not by the order in which they were filled.
  const Case cases[] = {
      {{ScriptedLegacy::numericGroup, ScriptedLegacy::aggregateGroup}, {"Numeric", "Aggregate"}},
      {{ScriptedLegacy::stringGroup, ScriptedLegacy::systemGroup}, {"System", "String"}},
      {{ScriptedLegacy::dateTimeGroup}, {"Date/Time"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.categories[0]);
    legacy.functionGroups = {};
    for (auto group : c.listed) legacy.functionGroups[group] = std::vector<Function>{{"F", 4, {}}};
    ASSERT_EQ(get(), 0);
    EXPECT_EQ(namesOf(categories()), c.categories);
  }
  // A group listed with no functions is a category all the same.
  legacy.functionGroups = {};
  legacy.functionGroups[ScriptedLegacy::conversionGroup] = std::vector<Function>{};
  ASSERT_EQ(get(), 0);
  EXPECT_THAT(categories(), ElementsAre(CategoryView{"Conversion", {}}));
}

TEST_F(ServerFunctionsTest, CategoryNamesComeInTheConnectionsLanguage) {
  struct Case {
    const char16_t* language;
    std::vector<std::string> names;
  };
  const std::vector<std::string> english = {"Conversion", "Numeric", "System",
                                            "String",     "Date/Time", "Aggregate"};
  const std::vector<std::string> german = {"Konvertierung", "Numerisch",     "System",
                                           "Zeichenfolge",  "Datum/Uhrzeit", "Aggregat"};
  const std::vector<std::string> french = {"Conversion", "Numérique",  "Système",
                                           "Chaîne",     "Date/Heure", "Agrégat"};
  // The language part of the code decides: de-AT gives the German names and fr-CA the French ones.
  // An empty or unknown code falls back to English. System in German and Conversion in French
  // equal the English names, so the other names of a row are what tells the languages apart.
  const Case cases[] = {{u"", english},       {u"en-US", english}, {u"de-DE", german},
                        {u"de-AT", german},   {u"fr-FR", french},  {u"fr-CA", french},
                        {u"xx-YY", english}};
  everyGroup();
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8FromWide(c.language));
    // The language is changed on the same server handle between calls, so it has to be read at
    // each call and not kept from the first.
    server()->setLanguageCode(c.language);
    ASSERT_EQ(get(), 0);
    EXPECT_EQ(namesOf(categories()), c.names);
  }
}

TEST_F(ServerFunctionsTest, NoGroupAnswers701WithAnEmptyRecordAndGivesTheInformationBack) {
  // An answer of 701 still hands something out: the caller gets an empty record and has to free
  // it, which the next get() does here. No message comes with it.
  ASSERT_EQ(get(), DbError_NoServerFunctions);
  EXPECT_EQ(error, nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->nGroups, 0u);
  EXPECT_EQ(info->groups, nullptr);
  EXPECT_EQ(legacy.count("SQLFreeFunctionInfoFromServer"), 1);

  // No record at all: nothing to give back.
  legacy.nullFunctionInfo = true;
  ASSERT_EQ(get(), DbError_NoServerFunctions);
  EXPECT_EQ(error, nullptr);
  // The count is still the 1 of the first call: a null pointer from the legacy driver is not
  // passed to its free function.
  EXPECT_EQ(legacy.count("SQLFreeFunctionInfoFromServer"), 1);
}

TEST_F(ServerFunctionsTest, KindsOneToThreeReachTheLegacyDriverLessOne) {
  everyGroup();
  for (std::int32_t kind : {0, 4, -1}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(get(kind), 12);
  }
  EXPECT_EQ(legacy.count("SQLGetFunctionInfoFromServer"), 0);
  EXPECT_EQ(getServerFunctionInfo(*driver, nullptr, 1, &info, &error), 12);
  for (std::int32_t kind : {1, 2, 3}) {
    ASSERT_EQ(get(kind), 0);
    // The middle argument is the kind less one, so kind 1 arrives as "0" and kind 3 as "2".
    EXPECT_THAT(legacy.last("SQLGetFunctionInfoFromServer")->arguments,
                ElementsAre("0", std::to_string(kind - 1), "null"));
  }
}

TEST_F(ServerFunctionsTest, WithoutEitherEntryPointNothingIsAsked) {
  for (OLD_DB::EntryPointIndex absent : {OLD_DB::SQLGetFunctionInfoFromServerIndex,
                                         OLD_DB::SQLFreeFunctionInfoFromServerIndex}) {
    // Either missing entry point gives 13. Without the free function the information could be
    // fetched but not given back, so that case is refused up front as well.
    EXPECT_EQ(onALibraryLacking(absent,
                                [&](Driver& bare, ServerHandle* handle) {
                                  return getServerFunctionInfo(bare, handle, 1, &info, &error);
                                }),
              13);
    EXPECT_EQ(info, nullptr);
  }
}

TEST_F(ServerFunctionsTest, FailuresOfEitherLegacyCallAreReportedWithTheirMessage) {
  everyGroup();
  legacy.fail(OLD_DB::SQLGetFunctionInfoFromServerIndex, OLD_DB::physDbFailed, u"no functions");
  EXPECT_EQ(get(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"no functions");
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(legacy.count("SQLFreeFunctionInfoFromServer"), 0);

  legacy.failures.clear();
  legacy.fail(OLD_DB::SQLFreeFunctionInfoFromServerIndex, OLD_DB::physDbOutOfMemory, u"stuck");
  // The failure of the free call becomes the answer, yet info is handed out complete with its six
  // categories. A caller must free it despite the answer.
  EXPECT_EQ(get(), mapLegacyResult(OLD_DB::physDbOutOfMemory));
  EXPECT_EQ(takeMessage(), u"stuck");
  EXPECT_EQ(categoriesOf(*info).size(), 6u);
  legacy.outstanding = 0;  // what the scripted free refused goes with the library
}

TEST_F(ServerFunctionsTest, OutOfMemoryAtEveryAllocationAnswers10AndLosesNothing) {
  legacy.functionGroups[ScriptedLegacy::numericGroup] = std::vector<Function>{
      {"ROUND", 6, {6, 2}, ScriptedLegacy::FunctionDetail{1, {{"value", 6}, {"digits", 2}}}}};
  legacy.functionGroups[ScriptedLegacy::stringGroup] =
      std::vector<Function>{{"UPPER", 11, {11}}, {"LOWER", 11, {11}}};
  server()->setLanguageCode(u"de-DE");
  everyAllocationFailing(
      [&] { return getServerFunctionInfo(*driver, server(), 2, &info, &error); },
      [&](DbError answer) {
        // Success must bring the full German result. After success and failure alike, whatever was
        // handed out is freed and the pointer cleared, so that the next attempt starts from null
        // and the fixture does not free it twice.
        if (answer == 0) {
          EXPECT_EQ(namesOf(categories()), (std::vector<std::string>{"Numerisch", "Zeichenfolge"}));
          EXPECT_EQ(categories()[0].functions[0].detail->second.size(), 2u);
        }
        freeServerFunctionInfo(info);
        info = nullptr;
      });
}

TEST_F(ServerFunctionsTest, FreeingNothingAnswers0) {
  EXPECT_EQ(freeServerFunctionInfo(nullptr), 0);
  ServerFunctionInfo* empty = createRecord<ServerFunctionInfo>();
  EXPECT_EQ(freeServerFunctionInfo(empty), 0);
}

// ---- Expressions ----

// A table as the host names it; its own name is never passed.
TableInfo tableAs(const char16_t* qualified, const char16_t* alias) {
  // The first argument is a marker: if a table's own name were passed on, it would appear among
  // the recorded arguments and break the expectations below.
  return hostTable(u"own name", qualified, alias);
}

class ExpressionTest : public CatalogTest {
 protected:
  ExpressionTest() {
    expression.size = sizeof expression;
    expression.fieldKind = FieldKind_Expression;
    expression.expressionText = const_cast<char16_t*>(u"x + 1");
    // What a previous check left: reset before the legacy call.
    expression.valueType = 7;
    expression.valueSize = 99;
    expression.hostValue = 5;
    expression.legacyFieldValue = 6;
  }

  // Without tables the array is passed as null explicitly, because data() of an empty vector need
  // not be null.
  DbError parse(std::vector<TableInfo*> tables = {}) {
    return parseExpressionOnServer(*driver, server(), &expression,
                                   static_cast<std::uint32_t>(tables.size()),
                                   tables.empty() ? nullptr : tables.data(), &error);
  }
  // Puts the four result members in one vector: type, size, host value and legacy field value. The
  // constructor's leftovers read {7, 99, 5, 6}, so a member that was not reset shows at once.
  std::vector<std::uint32_t> result() const {
    return {expression.valueType, expression.valueSize,
            static_cast<std::uint32_t>(expression.hostValue),
            static_cast<std::uint32_t>(expression.legacyFieldValue)};
  }

  FieldInfo expression{};
};

TEST_F(ExpressionTest, AnAcceptedExpressionGetsItsTypeAndSize) {
  struct Case {
    // The slot is 32 bits wide but its low half carries the type: 0x7FFF0006 gives 6, and
    // 0xFFFF000B gives 11, a string, whose length 3 is doubled to a size of 6.
    std::int32_t typeSlot;
    std::int16_t length;
    std::uint32_t valueType;
    std::uint32_t valueSize;
  };
  const Case cases[] = {
      {11, 20, 11, 40},                 // a string of 20 characters: twice its length
      {12, 100, 13, 100},               // legacy 12 is a memo
      {4, 4, 4, 4},
      {9, 6, 9, 6},                     // the reported length, whatever the type
      {0x7FFF0006, 8, 6, 8},            // only the low 16 bits of the slot are read
      {static_cast<std::int32_t>(0xFFFF000B), 3, 11, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeSlot);
    legacy.expressions["x + 1"] = {c.typeSlot, c.length};
    ASSERT_EQ(parse(), 0);
    EXPECT_EQ(result(), (std::vector<std::uint32_t>{c.valueType, c.valueSize, 0, 0}));
  }
}

TEST_F(ExpressionTest, TablesArePassedByQualifiedNameAndAlias) {
  legacy.expressions["x + 1"] = {4, 4};
  TableInfo orders = tableAs(u"dbo.orders", u"o");
  TableInfo items = tableAs(u"dbo.items", nullptr);
  ASSERT_EQ(parse({&orders, &items}), 0);
  // After the two array markers come the names in pairs, qualified name then alias for each table.
  // Items has no alias, and a null entry keeps the alias array in step with the names.
  EXPECT_THAT(legacy.last("SQLParseSQLExpressionOnServer")->arguments,
              ElementsAre("0", "x + 1", "2", "names", "aliases", "dbo.orders", "o", "dbo.items",
                          "(null)"));
  // No tables: null arrays and a count of 0.
  ASSERT_EQ(parse(), 0);
  EXPECT_THAT(legacy.last("SQLParseSQLExpressionOnServer")->arguments,
              ElementsAre("0", "x + 1", "0", "null", "null"));
}

TEST_F(ExpressionTest, TextGoesToTheLegacyDriverInTheProcessLanguagesCodePage) {
  char16_t* databaseType = nullptr;
  server();
  // Called for its language argument: no language is set on the server handle here, and the German
  // code page must still apply to expression text and table names. The database type itself is not
  // used and is freed.
  ASSERT_EQ(driver->fetchDatabaseType(u"de-DE", &databaseType, &error), 0);
  hostFree(databaseType);
  expression.expressionText = const_cast<char16_t*>(u"Größe > 1");
  // The literal is split after \xDF because a hexadecimal escape takes in every following hex
  // digit, and e is one; "B\xFC" "cher" is split for the same reason.
  legacy.expressions["Gr\xF6\xDF" "e > 1"] = {4, 4};
  TableInfo books = tableAs(u"Bücher", u"b\u00e4");
  ASSERT_EQ(parse({&books}), 0);
  EXPECT_THAT(legacy.last("SQLParseSQLExpressionOnServer")->arguments,
              ElementsAre("0", "Gr\xF6\xDF" "e > 1", "1", "names", "aliases", "B\xFC" "cher",
                          "b\xE4"));
}

TEST_F(ExpressionTest, ARefusedExpressionKeepsItsResultResetAndCarriesTheMessage) {
  expression.expressionText = const_cast<char16_t*>(u"x +");
  EXPECT_EQ(parse(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"cannot parse: x +");
  // The leftovers 7, 99, 5 and 6 are gone although the call failed, so a caller cannot mistake an
  // earlier result for this one.
  EXPECT_EQ(result(), (std::vector<std::uint32_t>{255, 0, 0, 0}));
}

TEST_F(ExpressionTest, WhatCannotBeCheckedIsLeftAsItWas) {
  // Unlike a refusal by the legacy driver, the checks below come before the reset, so the members
  // must keep the values recorded here.
  const std::vector<std::uint32_t> untouched = result();
  server();
  EXPECT_EQ(parseExpressionOnServer(*driver, nullptr, &expression, 0, nullptr, &error), 12);
  EXPECT_EQ(parseExpressionOnServer(*driver, server(), nullptr, 0, nullptr, &error), 12);
  // The cast gives both entries of the braced list the same type, which the loop needs; nullptr
  // alone would not match the literal.
  for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u""}) {
    expression.expressionText = const_cast<char16_t*>(text);
    EXPECT_EQ(parse(), 12);
  }
  expression.expressionText = const_cast<char16_t*>(u"x + 1");
  // A count of tables without the tables to read.
  EXPECT_EQ(parseExpressionOnServer(*driver, server(), &expression, 2, nullptr, &error), 12);
  // The count is right and the array present, but its single entry is null; this must be found
  // before the legacy call.
  TableInfo* missing[] = {nullptr};
  EXPECT_EQ(parseExpressionOnServer(*driver, server(), &expression, 1, missing, &error), 12);
  EXPECT_EQ(result(), untouched);
  EXPECT_EQ(legacy.count("SQLParseSQLExpressionOnServer"), 0);

  EXPECT_EQ(onALibraryLacking(OLD_DB::SQLParseSQLExpressionOnServerIndex,
                              [&](Driver& bare, ServerHandle* handle) {
                                return parseExpressionOnServer(bare, handle, &expression, 0,
                                                               nullptr, &error);
                              }),
            13);
  EXPECT_EQ(result(), untouched);
}

TEST_F(ExpressionTest, OutOfMemoryAtEveryAllocationAnswers10AndLosesNothing) {
  // Type 11 with length 5 gives a size of 10, the value checked when an attempt succeeds. Nothing
  // is freed between attempts, since the results are numbers written into the expression itself.
  legacy.expressions["x + 1"] = {11, 5};
  TableInfo orders = tableAs(u"dbo.orders", u"o");
  TableInfo items = tableAs(u"dbo.items", u"i");
  TableInfo* tables[] = {&orders, &items};
  everyAllocationFailing(
      [&] { return parseExpressionOnServer(*driver, server(), &expression, 2, tables, &error); },
      [&](DbError answer) {
        if (answer == 0) {
          EXPECT_EQ(result(), (std::vector<std::uint32_t>{11, 10, 0, 0}));
        }
      });
}

}  // namespace
}  // namespace vldb::testing
