// The driver over the SQLite legacy driver, as a host uses it: the installed
// vldb_p2ssqlite.so loaded, its exports bound by name and called with host
// records. Answers are compared with what SQLite itself says about the
// sample database. Exports the driver does not offer yet skip their tests.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <vldb/exports.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/wide_string.h"

namespace {

class Driver {
 public:
  Driver() : module_(vldb::platform::loadLibrary(P2SSQLITE_DRIVER)) {}
  ~Driver() { vldb::platform::freeLibrary(module_); }
  bool loaded() const { return module_ != nullptr; }
  void* find(const char* name) const { return vldb::platform::findSymbol(module_, name); }

 private:
  vldb::platform::ModuleHandle module_;
};

Driver& driver() {
  static Driver* d = new Driver;
  return *d;
}

#define EXPORT(name) reinterpret_cast<name##Proc>(driver().find(#name))
#define REQUIRE_EXPORT(name)                                               \
  if (driver().find(#name) == nullptr) GTEST_SKIP() << #name " is not exported yet"

std::string utf8(const char16_t* text) {
  return text ? vldb::utf8FromWide(vldb::wideView(text)) : "<null>";
}
std::string message(const ErrorInfo* error) { return error ? utf8(error->message) : ""; }

// A host-built logon: string properties over texts this object owns.
class Logon {
 public:
  void add(const char16_t* name, const std::string& text) {
    texts_.push_back(vldb::wideFromUtf8(text));
    values_.push_back(DbValue{sizeof(DbValue), kindSingle, stringValue, &texts_.back()[0]});
    DbProperty property{};
    property.size = sizeof(DbProperty);
    property.name = const_cast<char16_t*>(name);
    property.valueType = stringValue;
    property.value = &values_.back();
    properties_.push_back(property);
  }
  LogonInfo* info() {
    pointers_.clear();
    for (auto& property : properties_) pointers_.push_back(&property);
    collection_ = PropertyCollection{sizeof(PropertyCollection),
                                     static_cast<uint32_t>(pointers_.size()), pointers_.data()};
    logon_ = LogonInfo{};
    logon_.size = sizeof(LogonInfo);
    logon_.logonProperties = &collection_;
    return &logon_;
  }

 private:
  std::deque<std::u16string> texts_;
  std::deque<DbValue> values_;
  std::deque<DbProperty> properties_;
  std::vector<DbProperty*> pointers_;
  PropertyCollection collection_{};
  LogonInfo logon_{};
};

std::vector<std::vector<std::string>> sqliteRows(const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(P2SSQLITE_SAMPLE_DB, &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  std::vector<std::vector<std::string>> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const unsigned char* text = sqlite3_column_text(stmt, c);
      row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

class DriverOverSqliteTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver().loaded()) << P2SSQLITE_DRIVER;
    DbInitInfo init{0, 0, 0};
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbInitialize)(&init, u"", &error), 0) << message(error);
  }
  void TearDown() override {
    if (server_ != nullptr) EXPORT(DbLogoffServer)(server_, nullptr);
    ErrorInfo* error = nullptr;
    EXPECT_EQ(EXPORT(DbTerminate)(u"", &error), 0) << message(error);
  }

  DbError logOn(const std::string& path, ErrorInfo** error) {
    Logon logon;
    logon.add(u"Server", path);
    logon.add(u"User ID", "reporter");
    logon.add(u"Password", "ignored");
    LogonInfo* returned = nullptr;
    DbError result = EXPORT(DbLogonServer)(logon.info(), &returned, nullptr, 0, u"", &server_,
                                           error);
    EXPORT(DbFreeLogonInfo)(returned);
    return result;
  }

  vldb::ServerHandle* server_ = nullptr;
};

TEST_F(DriverOverSqliteTest, DriverLevelAnswers) {
  EXPECT_EQ(EXPORT(IsThreadSafe)(), sqlite3_threadsafe() != 0 ? 1 : 0);
  char16_t* type = nullptr;
  ErrorInfo* error = nullptr;
  ASSERT_EQ(EXPORT(DbFetchDatabaseType)(u"en", &type, &error), 0) << message(error);
  EXPECT_EQ(utf8(type), "SQLite");
  EXPORT(DbFreeString)(type);

  struct Case {
    int32_t infoType;
    int32_t value;
  } cases[] = {
      {18, 0x00220022},  // '"' opens and closes
      {16, sqlite3_libversion_number() >= 3039000 ? 0x0F : 0x03},  // outer joins
      {17, 0xFC},        // equal and comparison joins
      {1, 1},            // capability 2: record selection
      {6, 0},            // capability 5: stored procedures
  };
  for (const Case& c : cases) {
    int32_t value = -1;
    DbError result = EXPORT(DbGetInfo)(nullptr, c.infoType, &value, &error);
    EXPECT_EQ(result, c.value == 0 && c.infoType < 16 ? 100 : 0) << c.infoType;
    EXPECT_EQ(value, c.value) << c.infoType;
  }
}

TEST_F(DriverOverSqliteTest, LogonOnTheSampleAndFailures) {
  ErrorInfo* error = nullptr;
  ASSERT_EQ(logOn(P2SSQLITE_SAMPLE_DB, &error), 0) << message(error);
  ASSERT_NE(server_, nullptr);
  char16_t* name = nullptr;
  ASSERT_EQ(EXPORT(DbFetchServerName)(server_, &name, &error), 0);
  EXPECT_EQ(utf8(name), P2SSQLITE_SAMPLE_DB);
  EXPORT(DbFreeString)(name);
  EXPORT(DbLogoffServer)(server_, nullptr);
  server_ = nullptr;

  // A missing file: "not found", with SQLite's own words.
  const std::string missing = testing::TempDir() + "p2ssqlite_driver_missing.db";
  std::remove(missing.c_str());
  EXPECT_EQ(logOn(missing, &error), 220);
  EXPECT_EQ(server_, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(message(error).find(sqlite3_errstr(SQLITE_CANTOPEN)), std::string::npos)
      << message(error);
  EXPORT(DbFreeErrorInfo)(error);
}

TEST_F(DriverOverSqliteTest, TableListMatchesSqlite) {
  REQUIRE_EXPORT(DbFetchTableList);
  ErrorInfo* error = nullptr;
  ASSERT_EQ(logOn(P2SSQLITE_SAMPLE_DB, &error), 0) << message(error);
  TableListOptions options{};
  options.size = sizeof options;
  TableInfo** list = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(EXPORT(DbFetchTableList)(server_, &options, 0, 0, &list, &count, &error), 0)
      << message(error);
  auto expected = sqliteRows(
      "SELECT name, type, sql FROM sqlite_schema WHERE type IN ('table','view') "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  ASSERT_EQ(count, expected.size());
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(utf8(list[i]->qualifiedName), "main." + expected[i][0]);
    EXPECT_EQ(utf8(list[i]->tableName), expected[i][0]);
    EXPECT_EQ(utf8(list[i]->description), expected[i][2]);
    EXPECT_EQ(list[i]->tableType, expected[i][1] == "view" ? TableType_View : TableType_Table);
    ASSERT_EQ(list[i]->nQualifiers, 1u);
    EXPECT_EQ(utf8(list[i]->qualifiers[0]), "main");
  }
  EXPORT(DbFreeTableList)(&count, list);
}

TEST_F(DriverOverSqliteTest, TableInfoAndFieldsMatchSqlite) {
  REQUIRE_EXPORT(DbFetchTableInfo);
  REQUIRE_EXPORT(DbFetchTableFields);
  ErrorInfo* error = nullptr;
  ASSERT_EQ(logOn(P2SSQLITE_SAMPLE_DB, &error), 0) << message(error);
  for (auto& object : sqliteRows("SELECT name FROM sqlite_schema WHERE type IN "
                                 "('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")) {
    std::u16string name = vldb::wideFromUtf8("main." + object[0]);
    TableInfo* table = nullptr;
    ASSERT_EQ(EXPORT(DbFetchTableInfo)(server_, name.c_str(), &table, &error), 0)
        << message(error);
    EXPECT_EQ(utf8(table->tableName), object[0]);
    uint32_t fieldCount = 0;
    FieldInfo** fields = nullptr;
    ASSERT_EQ(EXPORT(DbFetchTableFields)(server_, table, 0, nullptr, nullptr, &fieldCount,
                                         &fields, &error), 0)
        << message(error);
    std::string quoted = "'";
    for (char c : object[0]) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    auto columns = sqliteRows("SELECT name, type FROM pragma_table_info(" + quoted + "') ORDER BY cid");
    ASSERT_EQ(fieldCount, columns.size()) << object[0];
    for (uint32_t i = 0; i < fieldCount; ++i) {
      EXPECT_EQ(utf8(fields[i]->fieldName), columns[i][0]);
      EXPECT_EQ(utf8(fields[i]->legacyFieldText), columns[i][1]);
      EXPECT_EQ(fields[i]->table, table);
    }
    EXPORT(DbFreeFieldList)(fieldCount, fields);
    EXPORT(DbFreeTableInfo)(table);
  }
}

}  // namespace
