// The type table of the README, row by row: each PostgreSQL type (with its
// modifier as pg_attribute keeps it) and the legacy field type and size it
// is read as.

#include <gtest/gtest.h>

#include "pg_types.h"

namespace {

using vldb::pg::FieldType;
using vldb::pg::fieldTypeFor;

// The modifier of varchar(n) and char(n).
constexpr std::int32_t length(std::int32_t n) { return n + 4; }
// The modifier of numeric(p, s).
constexpr std::int32_t numeric(std::int32_t p, std::int32_t s) {
  // Precision sits above bit 16 and scale in the low 11 bits: numeric(12, 2) is 786432 + 2 + 4 =
  // 786438. The mask keeps a negative scale out of the precision, so -2 is stored as 2046.
  return ((p << 16) | (s & 0x7ff)) + 4;
}

// For an array, `oid` and `modifier` are those of the element and `array` is set, so integer[]
// differs from integer in that flag alone. `type` serves only to label failures.
struct Row {
  const char* type;
  std::uint32_t oid;
  std::int32_t modifier;
  bool array;
  int legacyType;
  int size;
};

// Several rows sit on either side of a limit: varchar(4000) is still type 11 with size 4001,
// varchar(4001) becomes 13. The numerics read as type 11 have their digits plus 4 as size:
// numeric(19,0) gives 23, and numeric(17,-3), with 20 digits, gives 24.
const Row kRows[] = {
    {"smallint", 21, -1, false, 17, 8},
    {"integer", 23, -1, false, 17, 8},
    {"bigint", 20, -1, false, 17, 8},
    {"oid", 26, -1, false, 17, 8},
    {"real", 700, -1, false, 6, 8},
    {"double precision", 701, -1, false, 6, 8},
    {"money", 790, -1, false, 7, 8},
    {"boolean", 16, -1, false, 8, 2},
    {"date", 1082, -1, false, 9, 4},
    {"time", 1083, -1, false, 10, 4},
    {"timestamp", 1114, -1, false, 15, 8},
    {"timestamptz", 1184, -1, false, 15, 8},
    {"bytea", 17, -1, false, 14, 4},
    {"uuid", 2950, -1, false, 11, 37},
    {"\"char\"", 18, -1, false, 11, 2},
    {"name", 19, -1, false, 11, 64},
    {"varchar(60)", 1043, length(60), false, 11, 61},
    {"char(2)", 1042, length(2), false, 11, 3},
    {"varchar(4000)", 1043, length(4000), false, 11, 4001},
    {"varchar(4001)", 1043, length(4001), false, 13, 0},
    {"varchar", 1043, -1, false, 13, 0},
    {"text", 25, -1, false, 13, 0},
    {"numeric", 1700, -1, false, 13, 0},
    {"numeric(18,0)", 1700, numeric(18, 0), false, 17, 8},
    {"numeric(19,0)", 1700, numeric(19, 0), false, 11, 23},
    {"numeric(12,2)", 1700, numeric(12, 2), false, 7, 8},
    {"numeric(18,4)", 1700, numeric(18, 4), false, 7, 8},
    {"numeric(19,4)", 1700, numeric(19, 4), false, 11, 23},
    {"numeric(10,5)", 1700, numeric(10, 5), false, 11, 14},
    {"numeric(3,5)", 1700, numeric(3, 5), false, 11, 9},
    {"numeric(4,-2)", 1700, numeric(4, -2), false, 17, 8},
    {"numeric(17,-3)", 1700, numeric(17, -3), false, 11, 24},
    {"json", 114, -1, false, 13, 0},
    {"jsonb", 3802, -1, false, 13, 0},
    {"interval", 1186, -1, false, 13, 0},
    {"timetz", 1266, -1, false, 13, 0},
    {"integer[]", 23, -1, true, 13, 0},
    {"varchar(10)[]", 1043, length(10), true, 13, 0},
};

// The checks are not fatal, so one run reports every row that differs.
TEST(PgTypesTest, EveryRowOfTheTypeTable) {
  for (const Row& row : kRows) {
    const FieldType type = fieldTypeFor(row.oid, row.modifier, row.array);
    EXPECT_EQ(type.type, row.legacyType) << row.type;
    EXPECT_EQ(type.size, row.size) << row.type;
  }
}

}  // namespace
