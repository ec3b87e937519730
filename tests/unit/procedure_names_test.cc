// The procedure form of stored-procedure names, case by case: the form a
// data file is opened under, the own name read out of a listed form, and the
// plain form handed to the host.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/procedure_names.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

TEST(ProcedureNamesTest, NamesInTheProcedureFormAreRecognisedByTheirMark) {
  const std::pair<const char16_t*, bool> cases[] = {
      {u"dbo.Proc(p;1)", true}, {u"Proc(p)", true},  {u"a.b.Proc(", true},
      {u"dbo.p", false},        {u"dbo.proc(p)", false}, {u"Proc", false},
      {u"", false}};
  for (auto [name, marked] : cases) EXPECT_EQ(hasProcedureMark(name), marked) << utf8FromWide(name);
}

TEST(ProcedureNamesTest, OneOrTwoDotsMakeTheProcedureForm) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"dbo.p", u"dbo.Proc(p)"},
      {u"sales.dbo.p;1", u"sales.dbo.Proc(p;1)"},
      {u"dbo.", u"dbo.Proc()"},
      {u".p", u".Proc(p)"},
      {u"p", u"p"},
      {u"a.b.c.p", u"a.b.c.p"},
      {u"", u""}};
  for (auto [name, form] : cases)
    EXPECT_EQ(procedureForm(name), std::u16string(form)) << utf8FromWide(name);
}

TEST(ProcedureNamesTest, OwnNameIsWhatTheMarkEncloses) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"dbo.Proc(sp;1)", u"sp;1"},
      {u"a.b.Proc(x)", u"x"},
      {u"dbo.Proc(", u""},
      {u"Proc(sp;1)", u"Proc(sp;1)"},  // the mark at the start: the whole name
      {u"dbo.sp", u"dbo.sp"}};
  for (auto [listed, own] : cases)
    EXPECT_EQ(procedureOwnName(listed), std::u16string_view(own)) << utf8FromWide(listed);
}

TEST(ProcedureNamesTest, PlainFormDropsTheFirstMarkAndTheLastCharacter) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"owner.Proc(p;1)", u"owner.p;1"},
      {u"Proc(p)", u"p"},
      {u"a.Proc(b.Proc(c))", u"a.b.Proc(c)"},
      {u"dbo.Proc(", u"dbo."},  // nothing after the mark: no last character goes
      {u"dbo.p", u"dbo.p"},
      {u"", u""}};
  for (auto [form, plain] : cases) {
    std::u16string text(form);
    removeProcedureForm(text.data());
    EXPECT_EQ(wideView(text.c_str()), std::u16string_view(plain)) << utf8FromWide(form);
  }
  removeProcedureForm(nullptr);  // allowed
}

struct DataFileNameCase {
  const char16_t* qualifiedName;
  std::int32_t tableType;
  std::uint32_t codePage;
  std::optional<std::string> openedAs;
};

TEST(ProcedureNamesTest, DataFilesOfProceduresOpenUnderTheProcedureForm) {
  const DataFileNameCase cases[] = {
      {u"dbo.Proc(p;1)", TableType_StoredProcedure, 1252, "dbo.Proc(p;1)"},
      {u"dbo.p", TableType_StoredProcedure, 1252, "dbo.Proc(p)"},
      {u"p", TableType_StoredProcedure, 1252, "p"},
      {u"a.b.c.p", TableType_StoredProcedure, 1252, "a.b.c.p"},
      // Only stored procedures take the form; a table keeps its name.
      {u"dbo.p", TableType_Table, 1252, "dbo.p"},
      {u"x.Proc(t)", TableType_Table, 1252, "x.Proc(t)"},
      // U+30B1 is "\x83\x50" in code page 932: its trail byte is a 'P' that
      // must not begin the mark.
      {u"dbo.\u30B1roc(x", TableType_StoredProcedure, 932, "dbo.Proc(\x83\x50roc(x)"},
      {u"dbo.Proc(\u30B1)", TableType_StoredProcedure, 932, "dbo.Proc(\x83\x50)"},
      {nullptr, TableType_StoredProcedure, 932, std::nullopt},
      {nullptr, TableType_Table, 1252, std::nullopt}};
  for (const DataFileNameCase& c : cases) {
    TableInfo table{};
    table.qualifiedName = const_cast<char16_t*>(c.qualifiedName);
    table.tableType = c.tableType;
    EXPECT_EQ(dataFileName(table, c.codePage), c.openedAs)
        << (c.qualifiedName ? utf8FromWide(c.qualifiedName) : "(null)");
  }
}

}  // namespace
}  // namespace vldb
