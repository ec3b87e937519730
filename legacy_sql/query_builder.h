// One SELECT statement from the legacy query records.
//
// A build-and-execute call hands a legacy driver its open files (each with
// the fields the query reads marked selected, and the table's alias in place
// of its name), the record selection as a range list with an optional
// expression tree over it, the links between files, sort and group entries,
// and, from the Ver70 entry points on, one descriptor per required field and
// the expression fields' texts; the legacy query options may override three
// clauses of the command. buildQuery turns all of it into SQL text, the
// values to bind to it, the command parts a host is shown, and the place of
// every result column in the legacy reader's buffers.
//
// Names reach the text only as identifiers quoted by the dialect and values
// only as bound parameters. What the host wrote itself (expression texts and
// clause overrides) is placed in the text as written: running it is the
// point, and the database is asked to run it read-only.
//
// What each record means here:
// - selected fields: every field record with `selected` set, file by file in
//   field order, becomes a column `"alias"."column"`, read into the file's
//   record buffer at the field's `recordOffset`;
// - descriptors: those with an aggregate code or the expression flag are the
//   computed fields, in descriptor order: an expression is its text from the
//   expression list (found by the descriptor's field name), an aggregate is
//   1 SUM, 2 AVG, 3 MIN, 4 MAX, 5 COUNT, 6 COUNT(DISTINCT) of its field; the
//   value goes to `computedOffset` of the computed-value buffer;
// - ranges: each entry is a condition on its field (by alias and field name;
//   a null alias names an expression field). Its value pairs are alternatives:
//   a single value is `=`, or LIKE for a pattern value (like_pattern.h); a
//   pair with bounds is `>`/`>=` and `<`/`<=`; a pair without bounds means
//   "has a value" (IS NOT NULL). With include 0 the records matching are left
//   out, and records without a value do not match, so they stay;
// - the expression tree, when given, combines its leaves (range entries)
//   with AND and OR; a child left null (a comparison the driver could not
//   convert) adds no condition. Without a tree every entry must hold;
// - links: lookup type 3 is an inner join on equal fields, 4, 5 and 6 left,
//   right and full outer joins on equal fields, 7 to 11 inner joins on
//   `>`, `<`, `>=`, `<=` and `<>` (from-field compared with to-field). The
//   first file starts the FROM clause, each link joins the file it reaches;
//   files no link reaches are joined without a condition (CROSS JOIN);
// - sort: code 1 (and 0) ascending, 2 descending;
// - group: GROUP BY the entries in order;
// - lookup reading: the first table's key field compared with one bound
//   value, which the reader binds anew for every key.
//
// The command parts: opening 1 "SELECT ", opening 2 the column list, the
// first clause " FROM " and its joins, the second " WHERE " and the
// selection, the third " GROUP BY " and the group, the closing clause
// " ORDER BY " and the sort. The text that runs is the same parts joined with
// the clause overrides, so a host that asks to see the command sees what runs.

#ifndef VLDB_LEGACY_SQL_QUERY_BUILDER_H_
#define VLDB_LEGACY_SQL_QUERY_BUILDER_H_

#include <olddb/records.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialect.h"

namespace vldb::legacy_sql {

// A value to bind, in the database's terms.
struct BoundValue {
  enum Kind { null, integer, real, text };
  Kind kind = null;
  std::int64_t integerValue = 0;
  double realValue = 0;
  std::string textValue;  // UTF-8

  bool operator==(const BoundValue& other) const {
    return kind == other.kind && integerValue == other.integerValue &&
           realValue == other.realValue && textValue == other.textValue;
  }
};

// One open file of the query.
struct FileInput {
  std::string schema;   // UTF-8; empty: none
  std::string table;    // UTF-8, the table's own name
  const PreQEDataFileInfo* info = nullptr;  // name: the alias (narrow)
  bool compactFields = false;               // field records 32 bytes apart
  std::vector<std::string> columns;         // UTF-8 name of each field record
};

struct QueryInput {
  std::vector<FileInput> files;
  PreQERangeInfo* const* ranges = nullptr;
  std::int32_t rangeCount = 0;
  const PreQESelectionNode* selection = nullptr;
  PreQELinkInfo* const* links = nullptr;
  std::int16_t linkCount = 0;
  const PreQESortInfo* sort = nullptr;
  const PreQEGroupInfo* group = nullptr;
  PreQEFieldDescriptor* const* descriptors = nullptr;
  std::int16_t descriptorCount = 0;
  PreQEExpression* const* expressions = nullptr;
  std::int32_t expressionCount = 0;
  const PreQEQueryOptions* options = nullptr;
  // Lookup reading: the field number of the key field in the first file;
  // the ranges are then not used.
  int lookupField = -1;
  // Narrow text of the records (names, expressions, overrides, values) to
  // UTF-8; none when it cannot be read.
  std::function<std::optional<std::string>(const char*)> toUtf8;
};

// Where a result column goes.
struct OutputColumn {
  bool computed = false;
  int file = -1;          // field: the file, and the field record's number
  int field = -1;
  int computedIndex = -1; // computed: its place among the computed fields
  const PreQEFieldDescriptor* descriptor = nullptr;  // computed only
};

// The command parts, UTF-8; an empty text stands for an absent one.
struct CommandParts {
  std::string opening1, opening2;
  std::string firstKeyword, firstText;
  std::string secondKeyword, secondText;
  std::string thirdKeyword, thirdText;
  std::string closingKeyword, closingText;
};

struct BuiltQuery {
  std::string sql;                 // UTF-8, what runs
  std::vector<BoundValue> binds;   // in marker order
  CommandParts parts;
  std::vector<OutputColumn> columns;
  int lookupBind = -1;             // the key's place in `binds`
};

struct BuildFailure {
  std::int32_t code = 1;  // legacy result: 7 records that make no sense, 8 not supported
  std::string message;    // UTF-8
};

std::optional<BuiltQuery> buildQuery(const QueryInput& input, const Dialect& dialect,
                                     BuildFailure* failure);

// The parts joined with the three clause overrides (UTF-8 texts A and B;
// `replace` as in PreQEClauseOverride). With an override that replaces the
// second clause, its bound values are gone: `keepsSelection` says whether
// the second clause's own text is still there.
struct ClauseOverrideText {
  bool present = false;
  bool replace = false;
  std::string textA, textB;
  bool hasA = false, hasB = false;
};
std::string composeCommand(const CommandParts& parts, const ClauseOverrideText (&overrides)[3],
                           bool* keepsSelection);

}  // namespace vldb::legacy_sql

#endif  // VLDB_LEGACY_SQL_QUERY_BUILDER_H_
