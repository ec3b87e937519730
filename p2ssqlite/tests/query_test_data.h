// The database the query tests of the SQLite legacy driver and of the
// driver over it read: every field type with values that need care (non-ASCII
// text, %, _ and * in names, dates on both sides of the calendar change,
// empty and missing memos and blobs), three tables to join with rows that
// match on one side only, and a larger table for cancelling; and the text
// SQLite gives for a real, which the tests compare values in.

#ifndef P2SSQLITE_TESTS_QUERY_TEST_DATA_H_
#define P2SSQLITE_TESTS_QUERY_TEST_DATA_H_

#include <cstdio>
#include <cstring>
#include <string>

namespace vldb::sqlite::testing {

inline constexpr const char* kQuerySchema = R"sql(
CREATE TABLE customers(id INTEGER PRIMARY KEY, name VARCHAR(30), since DATE, balance MONEY,
                       seen DATETIME, notes TEXT, photo BLOB, active BOOLEAN, score REAL);
INSERT INTO customers VALUES
  (1, 'Smith', '2000-01-01', 12.5, '2020-05-01 10:00:00', 'likes % and _', x'0102FF', 1, 0.07),
  (2, 'Smyth', '1500-03-01', 0.07, NULL, NULL, NULL, 0, -3.5),
  (3, 'Müller', '2023-02-28', NULL, '2021-12-31 23:59:59', 'Grüße', x'', 1, NULL),
  (4, '100% pure', NULL, 100.25, NULL, 'a_b', NULL, NULL, 1e10),
  (5, 'a_b*c?', '1582-10-15', -1.5, '1582-10-04 00:00:01', NULL, NULL, 0, 2.5),
  (6, NULL, '1582-10-04', 3.0, NULL, '', NULL, 1, 0.0);
CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, total REAL, placed DATE);
INSERT INTO orders VALUES (10, 1, 5.5, '2020-01-01'), (11, 1, 7.25, '2020-02-01'),
  (12, 3, 1.0, '2021-01-01'), (13, 99, 2.0, '2022-01-01');
CREATE INDEX orders_customer ON orders(customer);
CREATE TABLE lines(id INTEGER PRIMARY KEY, order_id INTEGER, qty INTEGER);
INSERT INTO lines VALUES (100, 10, 1), (101, 10, 2), (102, 12, 3), (103, 55, 4);
CREATE TABLE big(id INTEGER PRIMARY KEY, v INTEGER);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
  INSERT INTO big SELECT i, i * 7 FROM n;
)sql";

// SQLite's text of a real, for the values of the tests.
inline std::string sqliteRealText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  if (std::strpbrk(text, ".e") == nullptr) std::strcat(text, ".0");
  return text;
}

}  // namespace vldb::sqlite::testing

#endif  // P2SSQLITE_TESTS_QUERY_TEST_DATA_H_
