// The driver over the SQLite legacy driver, as a host uses it: the installed
// vldb_p2ssqlite.so loaded, its exports bound by name and called with host
// records. Every answer is compared with what SQLite itself says about the
// same database, asked directly in the test: its catalog for tables, views,
// columns and stored values, and its SQL compiler for the capabilities the
// driver claims.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <vldb/exports.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <algorithm>
#include <string>
#include <vector>

#define HOST_DRIVER_PATH P2SSQLITE_DRIVER
#include "../host_library.h"
#include "bad_database_files.h"
#include "host_logon.h"
#include "sqlite_reference.h"
#include "work_counters.h"
#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/wide_string.h"

namespace {

using vldb::sqlite::testing::BadDatabaseFiles;
using vldb::sqlite::testing::changeDatabase;
using vldb::sqlite::testing::ListRound;
using vldb::sqlite::testing::HostLogon;
using vldb::sqlite::testing::makeDatabaseOfTables;
using vldb::sqlite::testing::WorkSince;
using vldb::sqlite::testing::quoted;
using vldb::sqlite::testing::SqliteReference;
using vldb::sqlite::testing::sqliteSays;

using vldb::testing::driver;
using vldb::testing::message;
using vldb::testing::utf8;

// Whether `utf8Text` can be written in `codePage`: what the narrow side of
// the interface can carry.
bool writable(const std::string& utf8Text, std::uint32_t codePage) {
  std::u16string wide = vldb::wideFromUtf8(utf8Text);
  return vldb::narrowFromWide(wide.c_str(), codePage).has_value();
}

// ---- SQLite, asked directly ------------------------------------------------------


// ---- The field types the README documents -------------------------------------------

// The legacy field type a declared type proposes, and a string's declared
// length, by the rows of the README's table.
struct Proposed {
  uint32_t type;
  long length;
};
Proposed proposedType(std::string declared) {
  for (char& c : declared) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string base = declared.substr(0, declared.find('('));
  long first = 0, second = 0;
  int args = std::sscanf(declared.c_str() + base.size(), "(%ld , %ld)", &first, &second);
  auto has = [&](const char* part) { return declared.find(part) != std::string::npos; };
  auto any = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return base == n; });
  };
  if (any({"BOOLEAN", "BOOL", "BIT"})) return {booleanValue, 0};
  if (has("INT")) return {int64sValue, 0};
  if (has("CHAR") || has("CLOB") || has("TEXT")) {
    return args >= 1 ? Proposed{stringValue, first} : Proposed{memoValue, 0};
  }
  if (has("BLOB") || has("BINARY") || any({"IMAGE", "BYTEA", "RAW"})) return {blobValue, 0};
  if (has("REAL") || has("FLOA") || has("DOUB")) return {numberValue, 0};
  if (any({"DATE"})) return {dateValue, 0};
  if (any({"TIME"})) return {timeValue, 0};
  if (any({"DATETIME", "TIMESTAMP", "SMALLDATETIME", "DATETIME2"})) return {dateTimeValue, 0};
  if (any({"MONEY", "SMALLMONEY", "CURRENCY"})) return {currencyValue, 0};
  if (any({"DECIMAL", "NUMERIC", "NUMBER", "DEC"}) && args >= 1) {
    if (args == 1 || second == 0) return {int64sValue, 0};
    return {second <= 4 ? currencyValue : numberValue, 0};
  }
  return {stringValue, 0};
}

// An SQL condition that holds for a stored value (never NULL) of column `c`
// that the type does not hold unchanged: the README's "values that fit",
// negated.
std::string misfit(uint32_t type, const std::string& c) {
  const std::string notText = "typeof(" + c + ") <> 'text' OR ";
  const std::string notNumber = "typeof(" + c + ") IN ('text', 'blob') OR ";
  switch (type) {
    case int64sValue: return "typeof(" + c + ") <> 'integer'";
    case booleanValue: return c + " NOT IN (0, 1) OR typeof(" + c + ") <> 'integer'";
    case stringValue:
    case memoValue: return "typeof(" + c + ") = 'blob'";
    case blobValue: return "0";
    case numberValue:
      return notNumber + "(typeof(" + c + ") = 'integer' AND abs(" + c + ") > 9007199254740992)";
    case dateValue: return notText + "date(" + c + ", '+0 days') IS NOT " + c;
    case timeValue: return notText + "time(" + c + ", '+0 days') IS NOT " + c;
    case dateTimeValue:
      return notText + "(datetime(" + c + ", '+0 days') IS NOT " + c +
             " AND strftime('%Y-%m-%dT%H:%M:%S', " + c + ", '+0 days') IS NOT " + c + ")";
    case currencyValue:
      return notNumber + "abs(" + c + ") > 9e14 OR round(" + c + ", 4) <> " + c;
  }
  return "1";
}

struct ExpectedField {
  uint32_t valueType;
  uint32_t valueSize;
  bool widened;
};

// What the driver's field description of a column should say: the
// documented legacy type confirmed (or widened) by the stored values, then
// the driver's mapping of legacy types and sizes to host value types.
ExpectedField expectedField(SqliteReference& sqlite, const std::string& table,
                            const std::string& column, const std::string& declared) {
  const std::string c = quoted(column);
  auto [type, length] = proposedType(declared);
  auto ask = [&](const std::string& expression) {
    return std::stol(sqlite.value("SELECT coalesce(" + expression + ", 0) FROM " +
                                  quoted(table)));
  };
  const bool widened = ask("max(" + c + " IS NOT NULL AND (" + misfit(type, c) + "))") != 0;
  if (widened) {
    type = ask("max(typeof(" + c + ") = 'blob')") != 0 ? blobValue : stringValue;
    length = 0;
  }
  if (type == stringValue) {
    length = std::max({length, ask("max(length(CAST(" + c + " AS BLOB)))"), 1L});
    if (length > 4000) type = memoValue;
  }
  switch (type) {
    case stringValue: return {stringValue, 2 * static_cast<uint32_t>(length + 1), widened};
    case memoValue: return {memoValue, 0, widened};
    case dateValue:
    case timeValue:
    case dateTimeValue: return {type, 12, widened};
    case booleanValue: return {type, 2, widened};
    case blobValue: return {type, 4, widened};
    default: return {type, 8, widened};
  }
}

// ---- The host's side ---------------------------------------------------------------

std::string tempPath(const std::string& name) {
  return testing::TempDir() + "p2ssqlite_driver_" + name;
}

// A language whose code page is UTF-8 on both sides of the driver.
constexpr const char* kUtf8Language = "vi-VN";
constexpr std::uint32_t kUtf8 = 65001;

class DriverOverSqliteTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver().loaded()) << P2SSQLITE_DRIVER;
    DbInitInfo init{0, 0, 0};
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbInitialize)(&init, u"", &error), 0) << message(error);
    useLanguage(kUtf8Language);
  }
  void TearDown() override {
    for (HeldList& held : lists_) EXPORT(DbFreeTableList)(&held.count, held.list);
    lists_.clear();
    logOff();
    ErrorInfo* error = nullptr;
    EXPECT_EQ(EXPORT(DbTerminate)(u"", &error), 0) << message(error);
  }

  // The process language (DbFetchDatabaseType) and the language of the
  // connections made from now on; answers the code page both select. An
  // empty code never reaches the legacy driver, which would keep the last
  // one, so every test names its language.
  std::uint32_t useLanguage(const std::string& language) {
    language_ = vldb::wideFromUtf8(language);
    char16_t* type = nullptr;
    ErrorInfo* error = nullptr;
    EXPECT_EQ(EXPORT(DbFetchDatabaseType)(language_.c_str(), &type, &error), 0)
        << message(error);
    EXPORT(DbFreeString)(type);
    return vldb::codePageForLanguage(language_.c_str());
  }

  DbError logOn(const std::string& path, ErrorInfo** error) {
    HostLogon logon;
    logon.add(u"Server", path);
    logon.add(u"User ID", "reporter");
    logon.add(u"Password", "ignored");
    LogonInfo* returned = nullptr;
    DbError result = EXPORT(DbLogonServer)(logon.info(), &returned, nullptr, 0,
                                           language_.c_str(), &server_, error);
    EXPORT(DbFreeLogonInfo)(returned);
    return result;
  }
  void logOnSample() {
    ErrorInfo* error = nullptr;
    ASSERT_EQ(logOn(P2SSQLITE_SAMPLE_DB, &error), 0) << message(error);
    ASSERT_NE(server_, nullptr);
  }
  void logOff() {
    if (server_ != nullptr) EXPORT(DbLogoffServer)(server_, nullptr);
    server_ = nullptr;
  }

  // The table list for `options` (none: everything).
  std::vector<TableInfo*> tables(TableListOptions options = {}) {
    options.size = sizeof options;
    TableInfo** list = nullptr;
    uint32_t count = 0;
    ErrorInfo* error = nullptr;
    EXPECT_EQ(EXPORT(DbFetchTableList)(server_, &options, 0, 0, &list, &count, &error), 0)
        << message(error);
    std::vector<TableInfo*> out(list, list + (list ? count : 0));
    lists_.push_back({count, list});
    return out;
  }

  std::u16string language_;
  vldb::ServerHandle* server_ = nullptr;

 private:
  struct HeldList {
    uint32_t count;
    TableInfo** list;
  };
  std::vector<HeldList> lists_;  // given back in TearDown
};

// ---- Driver-level answers ------------------------------------------------------------

TEST_F(DriverOverSqliteTest, DriverLevelAnswers) {
  EXPECT_EQ(EXPORT(IsThreadSafe)(), sqlite3_threadsafe() != 0 ? 1 : 0);
  char16_t* type = nullptr;
  ErrorInfo* error = nullptr;
  ASSERT_EQ(EXPORT(DbFetchDatabaseType)(u"en", &type, &error), 0) << message(error);
  EXPECT_EQ(utf8(type), "SQLite");
  EXPORT(DbFreeString)(type);
}

// Every info type the driver maps, each answer checked against SQLite's
// compiler: what the driver claims, SQLite must accept on the sample
// database; what it denies is shown to be absent where SQL can show it.
TEST_F(DriverOverSqliteTest, InfoAnswersAgreeWithWhatSqliteAccepts) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  struct Capability {
    int32_t infoType;
    bool yes;
    const char* sql;  // accepted exactly when the answer is yes; null: SQL cannot tell
  } capabilities[] = {
      {25, true, "SELECT name FROM customers ORDER BY city, name"},
      {1, true, "SELECT name FROM customers WHERE city = 'Köln'"},
      {2, true, "SELECT city, count(*), sum(credit_limit) FROM customers GROUP BY city"},
      {3, true, "SELECT upper(name) || ' ' || (credit_limit * 2) FROM customers"},
      {4, true, "SELECT DISTINCT city FROM customers"},
      {5, true, "SELECT name FROM customers WHERE customer_id IN (SELECT customer_id FROM orders)"},
      {6, false, "CALL customer_revenue()"},  // no stored procedures
      {7, true, "SELECT c.name, o.order_id FROM customers c LEFT JOIN orders o USING (customer_id)"},
      {8, true, "SELECT a.name FROM customers a JOIN customers b ON a.city = b.city"},
      {9, false, nullptr},   // transactions: the database is only read
      {11, false, nullptr},  // case-sensitive names: see below
      {13, true, nullptr},   // cancelling: sqlite3_interrupt
      {22, false, nullptr},  // writing: opened read-only
      {10, false, nullptr},  // not mapped: capability 0
      {99, false, nullptr},  // not mapped
  };
  // Names that differ only in case name the same table and column.
  ASSERT_TRUE(sqlite.accepts("SELECT CUSTOMER_ID FROM CUSTOMERS"));

  logOnSample();
  for (vldb::ServerHandle* server : {server_, static_cast<vldb::ServerHandle*>(nullptr)}) {
    for (const Capability& c : capabilities) {
      int32_t value = -1;
      ErrorInfo* error = nullptr;
      EXPECT_EQ(EXPORT(DbGetInfo)(server, c.infoType, &value, &error), c.yes ? 0 : 100)
          << c.infoType;
      EXPECT_EQ(value, c.yes ? 1 : 0) << c.infoType;
      if (c.sql != nullptr) {
        EXPECT_EQ(sqlite.accepts(c.sql), c.yes) << c.sql;
      }
    }

    // Join options: each bit the driver sets is a join SQLite compiles, and
    // each join SQLite compiles has its bit set.
    struct Join {
      int32_t infoType;
      int32_t bit;
      const char* sql;
    } joins[] = {
        {16, 0x02, "SELECT 1 FROM customers c LEFT JOIN orders o ON o.customer_id = c.customer_id"},
        {16, 0x04, "SELECT 1 FROM customers c RIGHT JOIN orders o ON o.customer_id = c.customer_id"},
        {16, 0x08, "SELECT 1 FROM customers c FULL JOIN orders o ON o.customer_id = c.customer_id"},
        {17, 0x04, "SELECT 1 FROM customers c JOIN orders o ON o.customer_id = c.customer_id"},
        {17, 0x40, "SELECT 1 FROM customers c JOIN orders o ON o.customer_id <> c.customer_id"},
        {17, 0x10, "SELECT 1 FROM customers c JOIN orders o ON o.customer_id > c.customer_id"},
        {17, 0x80, "SELECT 1 FROM customers c JOIN orders o ON o.customer_id < c.customer_id"},
        {17, 0x20, "SELECT 1 FROM customers c JOIN orders o ON o.customer_id >= c.customer_id"},
        {17, 0x08, "SELECT 1 FROM customers c JOIN orders o ON o.customer_id <= c.customer_id"},
    };
    int32_t values[2] = {-1, -1};
    for (int32_t infoType : {16, 17}) {
      ErrorInfo* error = nullptr;
      ASSERT_EQ(EXPORT(DbGetInfo)(server, infoType, &values[infoType - 16], &error), 0)
          << message(error);
    }
    int32_t known[2] = {0x01, 0};  // type 16 starts from 1
    for (const Join& j : joins) {
      EXPECT_EQ((values[j.infoType - 16] & j.bit) != 0, sqlite.accepts(j.sql)) << j.sql;
      known[j.infoType - 16] |= j.bit;
    }
    EXPECT_EQ(values[0] & ~known[0], 0);
    EXPECT_EQ(values[1] & ~known[1], 0);
    EXPECT_EQ(values[0] & 0x01, 0x01);

    // Quote characters: the pair quotes identifiers for SQLite, even ones
    // that are not ASCII or hold a space.
    int32_t quote = 0;
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbGetInfo)(server, 18, &quote, &error), 0) << message(error);
    const std::string open(1, static_cast<char>(quote & 0xFFFF));
    const std::string close(1, static_cast<char>(quote >> 16));
    EXPECT_TRUE(sqlite.accepts("SELECT " + open + "région_code" + close + " AS " + open +
                               "a code" + close + " FROM " + open + "régions" + close));
  }
}

// ---- Logon ---------------------------------------------------------------------------

TEST_F(DriverOverSqliteTest, LogonOnTheSampleAndOnFilesThatAreNoDatabase) {
  logOnSample();
  char16_t* name = nullptr;
  ErrorInfo* error = nullptr;
  ASSERT_EQ(EXPORT(DbFetchServerName)(server_, &name, &error), 0);
  EXPECT_EQ(utf8(name), P2SSQLITE_SAMPLE_DB);
  EXPORT(DbFreeString)(name);
  logOff();

  const BadDatabaseFiles files(tempPath(""), P2SSQLITE_SAMPLE_DB);
  ASSERT_TRUE(files.holdsLock());
  struct Case {
    std::string path;
    int sqliteResult;
    DbError code;
  } cases[] = {
      {files.missing, SQLITE_CANTOPEN, 220},
      {files.text, SQLITE_NOTADB, 221},
      {files.locked, SQLITE_BUSY, 222},
  };
  for (const Case& c : cases) {
    auto [result, said] = sqliteSays(c.path);
    ASSERT_EQ(result, c.sqliteResult) << c.path;
    error = nullptr;
    EXPECT_EQ(logOn(c.path, &error), c.code) << c.path;
    EXPECT_EQ(server_, nullptr);
    ASSERT_NE(error, nullptr) << c.path;
    EXPECT_EQ(error->code, c.code);
    EXPECT_NE(message(error).find(said), std::string::npos) << message(error);
    EXPECT_NE(message(error).find(c.path), std::string::npos) << message(error);
    EXPORT(DbFreeErrorInfo)(error);
  }

  // A named pipe or a directory is no database, and the logon says so at
  // once instead of waiting for a writer.
  for (const std::string& path : {files.pipe, files.directory}) {
    error = nullptr;
    EXPECT_EQ(logOn(path, &error), 221) << path;
    EXPECT_EQ(server_, nullptr);
    EXPECT_NE(message(error).find(path + " is a "), std::string::npos) << message(error);
    EXPECT_NE(message(error).find("only regular files are opened"), std::string::npos)
        << message(error);
    EXPORT(DbFreeErrorInfo)(error);
  }
}

// ---- Table list ----------------------------------------------------------------------

// Every table and view, in the process language's code page: names that
// code page cannot write are left out, the others come back unchanged.
TEST_F(DriverOverSqliteTest, TableListMatchesSqlite) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  for (const char* language : {kUtf8Language, "de-DE", "ru"}) {
    SCOPED_TRACE(language);
    const std::uint32_t codePage = useLanguage(language);
    logOnSample();
    std::vector<SqliteReference::Object> expected;
    for (auto& object : sqlite.objects()) {
      if (writable("main." + object.name, codePage)) expected.push_back(object);
    }
    std::vector<TableInfo*> listed = tables();
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const TableInfo* t = listed[i];
      EXPECT_EQ(utf8(t->qualifiedName), "main." + expected[i].name);
      EXPECT_EQ(utf8(t->tableName), expected[i].name);
      // A description the code page cannot write is left out.
      EXPECT_EQ(utf8(t->description),
                writable(expected[i].sql, codePage) ? expected[i].sql : "<null>");
      EXPECT_EQ(t->tableType, expected[i].type == "view" ? TableType_View : TableType_Table);
      EXPECT_EQ(t->legacyTypeZero, 0);
      EXPECT_EQ(t->linkable, 1);
      ASSERT_EQ(t->nQualifiers, 1u);
      EXPECT_EQ(utf8(t->qualifiers[0]), "main");
    }
    logOff();
  }
}

TEST_F(DriverOverSqliteTest, TableListOptionsSelectWhatSqliteSelects) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  useLanguage("de-DE");
  logOnSample();
  struct Case {
    int16_t tables, views;
    const char16_t* namePattern;
    const char16_t* schemaPattern;
    std::string where;  // the same selection, asked of SQLite
  } cases[] = {
      {1, 0, nullptr, nullptr, "type = 'table'"},
      {0, 1, nullptr, nullptr, "type = 'view'"},
      {1, 1, u"c%", nullptr, "name LIKE 'c%'"},
      {0, 0, u"%é%", u"main", "name LIKE '%é%'"},
      {0, 0, u"ORDER%", nullptr, "name LIKE 'ORDER%'"},
      {0, 0, nullptr, u"other", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TableListOptions options{};
    options.selectionValues[0] = c.tables;
    options.selectionValues[1] = c.views;
    options.selectionText1 = const_cast<char16_t*>(c.namePattern);
    options.selectionText2 = const_cast<char16_t*>(c.schemaPattern);
    std::vector<std::string> listed, expected;
    for (TableInfo* t : tables(options)) listed.push_back(utf8(t->tableName));
    for (auto& object : sqlite.objects(c.where)) expected.push_back(object.name);
    EXPECT_EQ(listed, expected);
  }
  // A capacity below the number of objects gives the first ones.
  TableListOptions options{};
  options.capacity = 2;
  std::vector<TableInfo*> firstTwo = tables(options);
  auto all = sqlite.objects();
  ASSERT_EQ(firstTwo.size(), 2u);
  EXPECT_EQ(utf8(firstTwo[1]->tableName), all[1].name);
}

// A list costs one read of the catalog, and none while the database is
// unchanged: the table information that completes each entry is answered
// from what the list read, and no statement is compiled twice.
TEST_F(DriverOverSqliteTest, TableListReadsTheCatalogOncePerChange) {
  const std::string path = tempPath("many_tables.db");
  constexpr std::size_t kTables = 2000;
  makeDatabaseOfTables(path, static_cast<int>(kTables));
  WorkSince work(P2SSQLITE_LIBRARY);
  ASSERT_TRUE(work.found());
  useLanguage("en-US");
  ErrorInfo* error = nullptr;
  ASSERT_EQ(logOn(path, &error), 0) << message(error);
  const ListRound rounds[] = {
      {"first list", nullptr, kTables, 1, 3},
      {"unchanged", nullptr, kTables, 0, 0},
      {"a table added", "CREATE TABLE added(x)", kTables + 1, 1, 0},
  };
  for (const ListRound& round : rounds) {
    SCOPED_TRACE(round.what);
    if (round.change != nullptr) {
      ASSERT_TRUE(changeDatabase(path, round.change));
    }
    work.restart();
    std::vector<TableInfo*> listed = tables();
    EXPECT_EQ(work.schemaReads(), round.schemaReads);
    EXPECT_LE(work.statementsPrepared(), round.mostStatementsPrepared);
    ASSERT_EQ(listed.size(), round.tables);
    SqliteReference sqlite(path);
    auto expected = sqlite.objects();
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(utf8(listed[i]->qualifiedName), "main." + expected[i].name);
      EXPECT_EQ(utf8(listed[i]->description), expected[i].sql);
    }
  }
}

// ---- Table information and fields ---------------------------------------------------------

TEST_F(DriverOverSqliteTest, TableInfoAndFieldsMatchSqlite) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  for (const char* language : {kUtf8Language, "de-DE"}) {
    SCOPED_TRACE(language);
    const std::uint32_t codePage = useLanguage(language);
    EXPECT_EQ(codePage == kUtf8, language == kUtf8Language)
        << "the round trip needs UTF-8 and a code page other than UTF-8";
    logOnSample();
    for (const auto& object : sqlite.objects()) {
      SCOPED_TRACE(object.name);
      // Listed and bare names find the same table.
      for (const std::string& asked : {"main." + object.name, object.name}) {
        std::u16string name = vldb::wideFromUtf8(asked);
        TableInfo* table = nullptr;
        ErrorInfo* error = nullptr;
        ASSERT_EQ(EXPORT(DbFetchTableInfo)(server_, name.c_str(), &table, &error), 0)
            << message(error);
        EXPECT_EQ(utf8(table->tableName), object.name);
        EXPECT_EQ(utf8(table->qualifiedName), "main." + object.name);
        EXPECT_EQ(table->tableType, object.type == "view" ? TableType_View : TableType_Table);
        EXPECT_EQ(table->linkable, 1);
        ASSERT_EQ(table->nQualifiers, 1u);
        EXPECT_EQ(utf8(table->qualifiers[0]), "main");

        uint32_t fieldCount = 0;
        FieldInfo** fields = nullptr;
        ASSERT_EQ(EXPORT(DbFetchTableFields)(server_, table, 0, nullptr, nullptr, &fieldCount,
                                             &fields, &error), 0)
            << message(error);
        auto columns = sqlite.rows(
            "SELECT name, type, \"notnull\", pk FROM pragma_table_xinfo(?1) ORDER BY cid",
            {object.name});
        ASSERT_EQ(fieldCount, columns.size());
        for (uint32_t i = 0; i < fieldCount; ++i) {
          const FieldInfo* field = fields[i];
          const std::string& column = columns[i][0];
          SCOPED_TRACE(column);
          EXPECT_EQ(utf8(field->fieldName), column);
          EXPECT_EQ(utf8(field->legacyFieldText), columns[i][1]);
          EXPECT_EQ(field->table, table);
          ExpectedField expected = expectedField(sqlite, object.name, column, columns[i][1]);
          EXPECT_EQ(field->valueType, expected.valueType);
          EXPECT_EQ(field->valueSize, expected.valueSize);
          EXPECT_EQ((field->legacyFieldValue & 0x01) != 0, columns[i][3] != "0");
          EXPECT_EQ((field->legacyFieldValue & 0x02) != 0, columns[i][2] != "0");
          EXPECT_EQ((field->legacyFieldValue & 0x04) != 0, expected.widened);
        }
        EXPORT(DbFreeFieldList)(fieldCount, fields);
        EXPORT(DbFreeTableInfo)(table);
      }
    }
    logOff();
  }
}

TEST_F(DriverOverSqliteTest, TablesThatAreNotThere) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  logOnSample();
  ASSERT_EQ(sqlite.value("SELECT count(*) FROM sqlite_schema WHERE name = 'no_such_table'"), "0");
  TableInfo* table = nullptr;
  ErrorInfo* error = nullptr;
  EXPECT_EQ(EXPORT(DbFetchTableInfo)(server_, u"main.no_such_table", &table, &error), 220);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(message(error).find("no_such_table"), std::string::npos) << message(error);
  EXPORT(DbFreeErrorInfo)(error);
  EXPORT(DbFreeTableInfo)(table);

  // SQLite has no stored procedures.
  TableInfoOptions procedure{sizeof(TableInfoOptions), TableType_StoredProcedure, 0, 0, 0};
  table = nullptr;
  error = nullptr;
  EXPECT_EQ(EXPORT(DbFetchTableInfoEx)(server_, u"main.customers", &procedure, &table, &error),
            13);
  EXPORT(DbFreeErrorInfo)(error);
  EXPORT(DbFreeTableInfo)(table);
}

}  // namespace
