// The type a declared SQLite column type proposes, and how stored values
// confirm or overrule it. The checks see values of every storage class as
// SQLite stores them, and agree with SQLite's own date and time functions.

#include "field_types.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace vldb::sqlite {
namespace {

// The DECIMAL and NUMERIC rows show how the arguments decide the type. Two or four decimals give
// fieldCurrency, six give fieldNumber, a precision with no scale as in DECIMAL(9) gives
// fieldInt64, and a bare name gives fieldString. Lower-case rows check that matching ignores case.
TEST(FieldTypesTest, DeclaredTypesFollowAffinityThenNames) {
  struct Case {
    const char* declared;
    LegacyFieldType type;
    // Nonzero only for the sized character types in this table: VARCHAR(60) gives 60, while
    // VARBINARY(16) and DECIMAL(12,2) give 0.
    std::int64_t length;
  } cases[] = {
      {"", fieldString, 0},              // untyped: anything may be stored
      {"INTEGER", fieldInt64, 0},
      {"smallint", fieldInt64, 0},
      {"UNSIGNED BIG INT", fieldInt64, 0},
      {"POINT", fieldInt64, 0},          // SQLite's rule: contains INT
      {"BOOLEAN", fieldBoolean, 0},
      {"bit", fieldBoolean, 0},
      {"VARCHAR(60)", fieldString, 60},
      {"NVARCHAR( 12 )", fieldString, 12},
      {"CHARACTER(2)", fieldString, 2},
      {"TEXT", fieldMemo, 0},
      {"CLOB", fieldMemo, 0},
      {"BLOB", fieldBlob, 0},
      {"VARBINARY(16)", fieldBlob, 0},
      {"IMAGE", fieldBlob, 0},
      {"REAL", fieldNumber, 0},
      {"DOUBLE PRECISION", fieldNumber, 0},
      {"FLOAT", fieldNumber, 0},
      {"DATE", fieldDate, 0},
      {"TIME", fieldTime, 0},
      {"DATETIME", fieldDateTime, 0},
      {"timestamp", fieldDateTime, 0},
      {"MONEY", fieldCurrency, 0},
      {"DECIMAL(12,2)", fieldCurrency, 0},
      {"NUMERIC(10, 4)", fieldCurrency, 0},
      {"DECIMAL(20,6)", fieldNumber, 0},
      {"DECIMAL(9)", fieldInt64, 0},
      {"DECIMAL", fieldString, 0},
      {"NUMERIC", fieldString, 0},
      {"JSON", fieldString, 0},
  };
  for (const Case& c : cases) {
    DeclaredType declared = classifyDeclaredType(c.declared);
    EXPECT_EQ(declared.type, c.type) << c.declared;
    EXPECT_EQ(declared.length, c.length) << c.declared;
  }
}

// Whether `type` holds the value of one SQL literal, as SQLite stores it.
bool conforms(LegacyFieldType type, const std::string& literal) {
  sqlite3* db = nullptr;
  // Each call gets its own in-memory database, so no state passes from one literal to the next.
  sqlite3_open(":memory:", &db);
  std::string sql = "SELECT " + literal;
  sqlite3_stmt* stmt = nullptr;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile in a
  // function that returns bool.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sql;
  // The result is taken before finalize, since column values are gone once the statement is. The
  // storage class is read before valueFits runs because SQLite leaves sqlite3_column_type
  // undefined after a column has been converted.
  bool result = valueFits(type, sqlite3_column_type(stmt, 0), stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

// Rows sit on either side of a limit. 9007199254740992 is 2^53 and fits a double, but the next
// integer does not. 1e15 counted in ten-thousandths is 1e19, beyond the signed 64-bit maximum of
// about 9.22e18. Storage class matters as well as content: the text '12' is refused for
// fieldInt64, and a blob is refused for fieldString although text is accepted for fieldBlob.
TEST(FieldTypesTest, ConditionsAcceptOnlyValuesTheTypeHoldsUnchanged) {
  struct Case {
    LegacyFieldType type;
    const char* literal;
    bool fits;
  } cases[] = {
      {fieldInt64, "NULL", true},
      {fieldInt64, "-9223372036854775808", true},
      {fieldInt64, "1.5", false},
      {fieldInt64, "'12'", false},
      {fieldNumber, "2.5", true},
      {fieldNumber, "9007199254740992", true},
      {fieldNumber, "9007199254740993", false},  // no exact double
      {fieldNumber, "'x'", false},
      {fieldCurrency, "12.34", true},
      {fieldCurrency, "-0.0001", true},
      {fieldCurrency, "0.00001", false},          // a fifth decimal
      {fieldCurrency, "1e15", false},
      {fieldBoolean, "0", true},
      {fieldBoolean, "1", true},
      {fieldBoolean, "2", false},
      {fieldBoolean, "'true'", false},
      {fieldDate, "'2024-02-29'", true},
      {fieldDate, "'2023-02-29'", false},         // SQLite moves it to March
      {fieldDate, "'2024-1-5'", false},
      {fieldDate, "2460000.5", false},
      {fieldTime, "'23:59:59'", true},
      {fieldTime, "'12:00:00.250'", false},       // fractions would be lost
      {fieldTime, "'24:00:00'", false},
      {fieldDateTime, "'2021-01-04 08:00:00'", true},
      {fieldDateTime, "'2021-01-04T08:00:00'", true},
      {fieldDateTime, "'2021-01-04'", false},
      {fieldDateTime, "'2021-02-29 10:00:00'", false},
      {fieldString, "42", true},
      {fieldString, "X'00FF'", false},
      {fieldMemo, "'long'", true},
      {fieldBlob, "'text'", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conforms(c.type, c.literal), c.fits) << c.type << " " << c.literal;
  }
}

// A date, time or date-time text fits exactly when SQLite's own functions
// write the same text back for it.
TEST(FieldTypesTest, DateAndTimeTextsFitWhenSQLiteWritesThemBackUnchanged) {
  // Every text is tried against all three types, so a valid date also checks that fieldTime and
  // fieldDateTime refuse it.
  const char* texts[] = {
      "2024-02-29", "2023-02-29", "2000-02-29", "1900-02-29", "0000-01-01", "9999-12-31",
      "2024-04-31", "2024-13-01", "2024-00-10", "2024-01-00", "2024-1-05",  "2024/01/05",
      "24-01-05",   "+2024-01-05", "2024-01-05 ", " 2024-01-05", "2024-01-0x",
      "00:00:00",   "23:59:59",   "24:00:00",   "12:60:00",   "12:00:60",   "12:00",
      "12:00:00.5", "1:00:00",    "12-00-00",
      "2021-01-04 08:00:00", "2021-01-04T08:00:00", "2021-01-04t08:00:00",
      "2021-01-04 8:00:00",  "2021-02-29 10:00:00", "2024-02-29T23:59:59",
      "2021-01-04 08:00:00Z", "2021-01-04 24:00:00", "2021-01-04  08:00:00",
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // Column 0 is the text itself; columns 1 to 3 say whether SQLite writes it back as a date, a
  // time or a date-time. The '+0 days' modifier makes SQLite rebuild the value, so '2023-02-29'
  // returns as '2023-03-01' and does not match. IS gives 0, not NULL, when a function cannot read
  // the text. The OR accepts both the space and the T separator.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT ?1, date(?1, '+0 days') IS ?1, time(?1, '+0 days') IS ?1, "
                               "datetime(?1, '+0 days') IS ?1 OR "
                               "strftime('%Y-%m-%dT%H:%M:%S', ?1, '+0 days') IS ?1",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  for (const char* text : texts) {
    // SQLITE_STATIC makes no copy, which suffices because string literals outlive the statement.
    sqlite3_bind_text(stmt, 1, text, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int storage = sqlite3_column_type(stmt, 0);
    EXPECT_EQ(valueFits(fieldDate, storage, stmt, 0), sqlite3_column_int(stmt, 1) != 0) << text;
    EXPECT_EQ(valueFits(fieldTime, storage, stmt, 0), sqlite3_column_int(stmt, 2) != 0) << text;
    EXPECT_EQ(valueFits(fieldDateTime, storage, stmt, 0), sqlite3_column_int(stmt, 3) != 0)
        << text;
    // SQLite refuses a new binding on a statement that has been stepped and not reset. Without
    // this, the next step would return SQLITE_DONE and stop the test.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// The measured length is the one SQLite gives the value's text form.
TEST(FieldTypesTest, TextFormsAreMeasuredAsSQLiteWritesThem) {
  // The integers cover one digit, the sign and both 64-bit ends, which take 19 and 20 bytes.
  // 'straße' tells bytes from characters: 7 against 6 in UTF-8.
  const char* literals[] = {"NULL",   "0",         "7",       "-7",   "10",    "-10",
                            "9223372036854775807",  "-9223372036854775808", "1.5",
                            "1e-05",  "-0.0",      "1e300",   "'abc'", "'straße'", "''",
                            "X'00FF10'", "X''"};
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  for (const char* literal : literals) {
    // The cast to BLOB makes length() count bytes instead of characters, and a number is turned
    // into text first, so -10 gives 3. NULL has no length, so coalesce turns it into 0. The
    // literal is spliced into the SQL because its spelling decides the storage class.
    std::string sql = std::string("SELECT ") + literal + ", coalesce(length(CAST(" + literal +
                      " AS BLOB)), 0)";
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const std::int64_t expected = sqlite3_column_int64(stmt, 1);
    EXPECT_EQ(textFormBytes(sqlite3_column_type(stmt, 0), stmt, 0), expected) << literal;
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

// A string's size is one more than the larger of the declared length and the longest value,
// counted as at least 1: 60 against 20 gives 61, 2 against 9 gives 10, and 0 against 0 gives 2.
// One byte past kLongestString turns it into fieldMemo with size 0.
TEST(FieldTypesTest, StoredValuesSettleSizeAndWidening) {
  struct Case {
    DeclaredType declared;
    ValueProfile profile;
    LegacyFieldType type;
    std::uint16_t size;
    // True in just the rows whose first profile flag is false. fieldInt64 then becomes a
    // fieldString sized from the longest value, 7 + 1 = 8, and fieldMemo with the last flag set
    // becomes fieldBlob. Moving from fieldString to fieldMemo for length alone does not count as
    // widening.
    bool widened;
  } cases[] = {
      {{fieldInt64, 0}, {true, 5, false}, fieldInt64, 8, false},
      {{fieldInt64, 0}, {false, 7, false}, fieldString, 8, true},
      {{fieldBoolean, 0}, {true, 1, false}, fieldBoolean, 2, false},
      {{fieldDate, 0}, {true, 10, false}, fieldDate, 4, false},
      {{fieldTime, 0}, {true, 8, false}, fieldTime, 4, false},
      {{fieldDateTime, 0}, {true, 19, false}, fieldDateTime, 8, false},
      {{fieldCurrency, 0}, {true, 8, false}, fieldCurrency, 8, false},
      {{fieldNumber, 0}, {true, 8, false}, fieldNumber, 8, false},
      // the declared length, or the longest value when that is longer
      {{fieldString, 60}, {true, 20, false}, fieldString, 61, false},
      {{fieldString, 2}, {true, 9, false}, fieldString, 10, false},
      {{fieldString, 0}, {true, 0, false}, fieldString, 2, false},
      {{fieldString, 0}, {true, kLongestString + 1, false}, fieldMemo, 0, false},
      {{fieldMemo, 0}, {true, 100000, false}, fieldMemo, 0, false},
      {{fieldMemo, 0}, {false, 10, true}, fieldBlob, 4, true},
      {{fieldBlob, 0}, {true, 10, true}, fieldBlob, 4, false},
  };
  for (const Case& c : cases) {
    FieldType settled = settleFieldType(c.declared, c.profile);
    EXPECT_EQ(settled.type, c.type) << c.declared.type;
    EXPECT_EQ(settled.size, c.size) << c.declared.type;
    EXPECT_EQ(settled.widened, c.widened) << c.declared.type;
  }
}

}  // namespace
}  // namespace vldb::sqlite
