// What a report of `vldb query` and `vldb sql` asks for: its tables, fields,
// joins, selection, sort, grouping, parameters, lookup keys, clause
// overrides and how it reads. The command line's flags and a request file
// (JSON) both become one ReportRequest; `--print-request` writes the one the
// flags made, which `--request FILE` reads back unchanged.
//
// A request file:
//
//   {"tables": [{"name": "customers", "alias": "c"}, ...],
//    "fields": ["c.name", "sum(l.quantity)", ...],
//    "expressions": [{"name": "revenue", "text": "...", "type": "number",
//                     "aggregate": "sum"}],
//    "joins": [{"kind": "inner", "link": "c.customer_id = o.customer_id"}],
//    "selection": "o.status = 'geliefert'",
//    "sort": [{"field": "c.name", "order": "descending"}],
//    "group": ["c.customer_id"],
//    "parameters": [{"name": "@p", "value": "42"}],
//    "lookup": {"field": "o.customer_id", "keys": ["1", "2"]},
//    "clauses": [{"clause": 1, "replace": true, "a": "...", "b": null}],
//    "bind": "name", "client_buffers": false, "blobs": "base64"}
//
// Every member but "tables" may be left out. A field is alias.field, or an
// aggregate of one (sum, avg, min, max, count, count_distinct: the codes
// the driver passes on, kAggregates); an expression's aggregate is the same.
// Values (parameters, keys) are constants of the selection language.

#ifndef VLDB_TOOLS_VLDB_REPORT_REQUEST_H_
#define VLDB_TOOLS_VLDB_REPORT_REQUEST_H_

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "selection.h"

namespace vldbtool {

// The aggregate words and the codes a field carries for them; the codes'
// meaning belongs to the legacy driver, which computes the aggregate.
struct AggregateWord {
  const char* word;
  std::int32_t code;
};
extern const AggregateWord kAggregates[6];

// The join kinds and the join types the driver converts.
struct JoinWord {
  const char* word;
  std::int32_t joinType;
};
extern const JoinWord kJoinKinds[4];

// The sort codes of the two orders.
constexpr std::int32_t kSortAscending = 1;
constexpr std::int32_t kSortDescending = 2;

struct RequestTable {
  std::string name;
  std::string alias;  // as the name when not given
  bool procedure = false;
};

struct RequestField {
  std::string alias;
  std::string field;
  std::string aggregate;  // "" or a word of kAggregates

  std::string text() const;  // "c.name", "sum(l.quantity)"
};

struct RequestExpression {
  std::string name;
  std::string text;
  std::uint32_t valueType = notSetValue;  // what the server's result is read as
  std::string aggregate;
};

struct RequestJoin {
  std::string kind = "inner";
  FieldReference first;
  std::string op = "=";  // = <> < <= > >=
  FieldReference second;

  std::string linkText() const;  // "c.id = o.customer_id"
};

struct RequestSort {
  std::string field;  // a field's text or an expression's name
  bool descending = false;
};

struct RequestParameter {
  std::string name;
  Value value;
};

struct RequestClause {
  int clause = 1;  // 1 to 3
  bool replace = false;
  std::optional<std::string> a;
  std::optional<std::string> b;
};

struct ReportRequest {
  std::vector<RequestTable> tables;
  std::vector<RequestField> fields;
  std::vector<RequestExpression> expressions;
  std::vector<RequestJoin> joins;
  std::string selection;  // the language's text; empty: every record
  std::vector<RequestSort> sort;
  std::vector<std::string> group;
  std::vector<RequestParameter> parameters;
  std::string lookupField;  // alias.field; empty: no lookup reading
  std::vector<Value> keys;
  std::vector<RequestClause> clauses;
  bool byPosition = false;
  bool clientBuffers = false;
  bool blobSizes = false;  // blobs as their size instead of base64
};

// A request that cannot be read: where (the JSON path, e.g.
// "$.joins[1].link", or the option) and why; exit status 2.
class RequestError : public std::runtime_error {
 public:
  RequestError(const std::string& where, const std::string& reason)
      : std::runtime_error(where + ": " + reason), where_(where) {}
  const std::string& where() const { return where_; }

 private:
  std::string where_;
};

// The request of a request file's text; throws RequestError. `source`
// names the file in messages.
ReportRequest requestFromJson(const std::string& text, const std::string& source);
// The request as a request file's text (indented JSON).
std::string requestToJson(const ReportRequest& request);

// The parts of the command line's flags; each throws RequestError naming
// the option.
RequestTable tableFromOption(const std::string& text);               // NAME or ALIAS=NAME
RequestField fieldFromText(const std::string& text, const std::string& where);  // c.x, sum(c.x)
RequestExpression expressionFromOption(const std::string& text);     // NAME[:TYPE[:AGGREGATE]]=TEXT
RequestJoin joinFromText(const std::string& kind, const std::string& link, const std::string& where);
RequestJoin joinFromOption(const std::string& text);                 // [KIND:]a.x = b.y
RequestSort sortFromOption(const std::string& text);                 // FIELD[:asc|:desc]
RequestParameter parameterFromOption(const std::string& text);       // NAME=CONSTANT
RequestClause clauseFromOption(const std::string& text, bool replace, bool second);  // N=TEXT
Value constantFromText(const std::string& text, const std::string& where);

// Checks what the parts leave open: at least one table, aliases once each,
// every alias a field, join, sort or group names known, the selection
// readable (a SelectionError's place is given in the message). Throws
// RequestError.
void checkRequest(const ReportRequest& request, const std::string& source);

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_REPORT_REQUEST_H_
