// vldb query and vldb sql: a report from its request to its rows.
//
// Both build the host's QueryRequest from a ReportRequest as a query engine
// does: each table's record (named as DbFetchTableInfoEx describes it, with
// the report's alias), the required fields with the value types and sizes
// DbFetchTableFields gives them, expression fields, a join tree joining the
// tables left to right, the selection tree of the selection language,
// sort and group fields, the stored procedure's parameter values, and the
// QueryOptions with lookup reading and clause overrides.
//
// sql hands that to DbBuildCommand and shows the command text. query runs it
// (DbExecuteQuery), binds every required field (by name or position, with
// the tool's buffers for fixed-size values when asked), reads every record
// and keeps those the whole selection selects: the driver hands the legacy
// driver only the part of a selection it can convert, so the tool checks
// each record itself, as a host does. With lookup keys the same rowset
// reads the records of each key in turn through DbUpdateFilter. Ctrl-C
// during the read cancels the query through DbCancelQuery.

#include <vldb/query_host.h>
#include <vldb/records.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "commands.h"
#include "driver_session.h"
#include "platform/platform.h"
#include "report_request.h"
#include "support/wide_string.h"
#include "terminal.h"

namespace vldbtool {
namespace {

namespace platform = vldb::platform;

// Gives the parser's own message the usage exit status, so a malformed request ends the command
// like any other usage mistake.
[[noreturn]] void badRequest(const RequestError& failure) { throw ToolError(exitUsage, failure.what()); }

// The file is opened in binary so its bytes reach requestFromJson unchanged, with no line-end
// translation on Windows.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(exitUsage, "--request " + path + ": cannot read the file");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The report the request file and the flags describe together.
ReportRequest requestOf(const Invocation& invocation) {
  ReportRequest request;
  try {
    // The file is read first and the flags are laid over it. Lists grow: one table in the file and
    // one --table make two tables, the file's first, which counts because buildJoins starts from
    // the first table. Single values such as --where or --lookup replace what the file said.
    if (invocation.has("request")) {
      const std::string path = invocation.value("request");
      request = requestFromJson(fileText(path), path);
    }
    for (const auto& option : invocation.values("table")) request.tables.push_back(tableFromOption(option));
    // Options are collected by name, not by their place on the command line, so procedures follow
    // the plain tables: "--procedure P --table T" gives T, then P.
    for (const auto& option : invocation.values("procedure")) {
      RequestTable table = tableFromOption(option);
      table.procedure = true;
      request.tables.push_back(table);
    }
    for (const auto& option : invocation.values("field")) request.fields.push_back(fieldFromText(option, "--field"));
    for (const auto& option : invocation.values("expression"))
      request.expressions.push_back(expressionFromOption(option));
    for (const auto& option : invocation.values("join")) request.joins.push_back(joinFromOption(option));
    if (invocation.has("where")) request.selection = invocation.value("where");
    for (const auto& option : invocation.values("sort")) request.sort.push_back(sortFromOption(option));
    for (const auto& option : invocation.values("group")) request.group.push_back(option);
    for (const auto& option : invocation.values("parameter"))
      request.parameters.push_back(parameterFromOption(option));
    if (invocation.has("lookup")) request.lookupField = invocation.value("lookup");
    for (const auto& option : invocation.values("key")) request.keys.push_back(constantFromText(option, "--key"));
    // The two flags passed on tell the three clause options apart: true, false for a replacement,
    // false, false for text before the clause and false, true for text after it.
    for (const auto& option : invocation.values("replace-clause"))
      request.clauses.push_back(clauseFromOption(option, true, false));
    for (const auto& option : invocation.values("clause-before"))
      request.clauses.push_back(clauseFromOption(option, false, false));
    for (const auto& option : invocation.values("clause-after"))
      request.clauses.push_back(clauseFromOption(option, false, true));
    if (invocation.has("bind")) {
      const std::string bind = invocation.value("bind");
      // byPosition changes only when the flag is given, so without --bind the request file's
      // choice stands. The same holds for --blobs below.
      if (bind != "name" && bind != "position") throw RequestError("--bind", "\"" + bind + "\" is not name or position");
      request.byPosition = bind == "position";
    }
    // This flag can only switch client buffers on; a file that asks for them cannot be overruled
    // from the command line.
    if (invocation.has("client-buffers")) request.clientBuffers = true;
    if (invocation.has("blobs")) {
      const std::string blobs = invocation.value("blobs");
      if (blobs != "base64" && blobs != "size") throw RequestError("--blobs", "\"" + blobs + "\" is not base64 or size");
      request.blobSizes = blobs == "size";
    }
    // The check runs on the merged request, because a file may be incomplete until the flags are
    // added. It stays inside the try so that a RequestError from it becomes a usage error too.
    checkRequest(request, invocation.has("request") ? invocation.value("request") + " with the flags" : "the report");
  } catch (const RequestError& failure) {
    badRequest(failure);
  }
  return request;
}

// One table's fields as DbFetchTableFields describes them, given back at
// once: name -> value type and size.
struct FieldShape {
  std::uint32_t valueType = notSetValue;
  std::uint32_t valueSize = 0;
};

// A word that is not in kAggregates gives 0, which the rest of the code takes as "not aggregated".
std::int32_t codeOf(const std::string& aggregate) {
  for (const auto& a : kAggregates)
    if (aggregate == a.word) return a.code;
  return 0;
}

// A word missing from kJoinKinds falls back to 1 without an error, so a misspelt kind has to be
// refused before it gets here.
std::int32_t joinTypeOf(const std::string& kind) {
  for (const auto& k : kJoinKinds)
    if (kind == k.word) return k.joinType;
  return 1;
}

// An operator missing from the list becomes equality, without an error.
std::int32_t linkOperatorOf(const std::string& op) {
  static const std::pair<const char*, std::int32_t> kOperators[] = {
      {"=", LinkOperator_Equal},         {"<>", LinkOperator_NotEqual},
      {"<", LinkOperator_LessThan},      {"<=", LinkOperator_LessOrEqual},
      {">", LinkOperator_GreaterThan},   {">=", LinkOperator_GreaterOrEqual}};
  for (const auto& [word, code] : kOperators)
    if (op == word) return code;
  return LinkOperator_Equal;
}

// A column of the report: what it shows and the required field it reads.
struct Column {
  std::string name;
  // Points to a record of the BuiltReport's host_, so a Column is of use only while that
  // BuiltReport lives.
  FieldInfo* field = nullptr;
  // False for a field that is read for the selection or the lookup key but left out of the rows.
  bool shown = true;
  // Stays empty for an expression, which belongs to no table.
  FieldReference reference;  // of a database field (what the selection names)
};

// The host's request built from a ReportRequest; every record lives in
// `host`.
class BuiltReport {
 public:
  // The order of the steps matters. Tables come first, because fieldOf looks names up in byAlias_
  // and shapes_. Columns come before sort and group fields, which shownField searches for among
  // them. The record is filled last, once the lists it points into have stopped growing. The
  // request is kept by reference and must outlive this object.
  BuiltReport(const DriverExports& driver, vldb::ServerHandle* server, const ReportRequest& request)
      : driver_(driver), server_(server), request_(request) {
    for (const auto& table : request.tables) addTable(table);
    for (const auto& field : request.fields) {
      FieldInfo* info = fieldOf({field.alias, field.field}, "the field " + field.text());
      info->aggregateCode = codeOf(field.aggregate);
      columns_.push_back({field.text(), info, true, {field.alias, field.field}});
    }
    for (const auto& expression : request.expressions) {
      // No table describes an expression, so its size comes from its declared type through
      // sizeOfType.
      FieldInfo* info = host_.expression(wide(expression.name).c_str(), wide(expression.text).c_str(),
                                         expression.valueType, sizeOfType(expression.valueType));
      info->aggregateCode = codeOf(expression.aggregate);
      columns_.push_back({expression.name, info, true, {}});
    }
    if (!request.selection.empty()) selection_ = parseSelection(request.selection);
    grouped_ = !request.group.empty();
    // A single aggregated field is enough to make the query grouped, even when no group field is
    // named.
    for (const auto& column : columns_) grouped_ = grouped_ || column.field->aggregateCode != 0;
    // Fields the selection compares that the report does not show are read
    // all the same, for the tool's own check of every record (records the
    // server grouped cannot be checked: there the selection is the
    // server's).
    if (selection_ && !grouped_)
      for (const auto& ref : referencedFields(*selection_)) columnOf(ref);
    if (!request.lookupField.empty()) {
      // The selection parser is borrowed to split the name: "o.id" becomes the condition "o.id =
      // 0", of which only the field, alias o and name id, is kept. The zero is thrown away.
      lookup_ = parseSelection(request.lookupField + " = 0").field;
      // readAll compares each record with the key, so the lookup field needs a column even when
      // the report does not show it.
      columnOf(lookup_);
    }
    buildJoins();
    // A sort by an aggregate has no form in a sort field (it names the
    // field, not its aggregate): the tool sorts those rows itself.
    for (const auto& sort : request.sort) {
      FieldInfo* field = shownField(sort.field);
      // An expression is sent as a sort field even when it is aggregated; only aggregated database
      // fields are held back for sortRows.
      if (field->aggregateCode == 0 || field->fieldKind == FieldKind_Expression)
        sorts_.push_back(host_.sort(field, sort.descending ? kSortDescending : kSortAscending));
    }
    for (const auto& group : request.group) groups_.push_back(host_.group(shownField(group)));
    for (const auto& clause : request.clauses) {
      // Clause numbers start at 1: clause 1 is entry 0 of the array. A number outside the array
      // must have been refused before this.
      ClauseOverride& o = overrides_.clauses[clause.clause - 1];
      // Several options for one clause fold into one override. Once replace is set, a later
      // "before" or "after" for the same clause does not clear it, and a text given twice keeps
      // the last one.
      o.replace = clause.replace ? 1 : o.replace;
      if (clause.a) o.textA = host_.text(wide(*clause.a).c_str());
      if (clause.b) o.textB = host_.text(wide(*clause.b).c_str());
    }

    // Hidden columns are in the list by now, so the driver is asked for them as well. From here on
    // the vectors must not grow: record_ takes their data() pointers, which a reallocation would
    // leave dangling.
    for (const auto& column : columns_) required_.push_back(column.field);
    record_.size = sizeof(QueryRequest);
    record_.nTables = static_cast<std::uint32_t>(tables_.size());
    record_.tables = tables_.data();
    record_.nRequiredFields = static_cast<std::uint32_t>(required_.size());
    // An empty list is handed over as null with a count of 0, here and for the lists below.
    record_.requiredFields = required_.empty() ? nullptr : required_.data();
    record_.joinTree = joinTree_;
    // The first key is part of the query as it is executed; runQuery brings in the others through
    // DbUpdateFilter.
    record_.recordSelection = selectionFor(request.keys.empty() ? nullptr : &request.keys.front());
    record_.nSortFields = static_cast<std::uint32_t>(sorts_.size());
    record_.sortFields = sorts_.empty() ? nullptr : sorts_.data();
    record_.nGroupFields = static_cast<std::uint32_t>(groups_.size());
    record_.groupFields = groups_.empty() ? nullptr : groups_.data();
    record_.nParameters = static_cast<std::uint32_t>(parameters_.size());
    record_.parameters = parameters_.empty() ? nullptr : parameters_.data();
    record_.parameterValues = parameterValues_.empty() ? nullptr : parameterValues_.data();
    options_.size = sizeof(QueryOptions);
    // Lookup reading is asked for whenever a lookup field is named, with or without keys.
    options_.lookupRequest = request.lookupField.empty() ? 0 : 1;
    options_.clauseOverrides = request.clauses.empty() ? nullptr : &overrides_;
  }

  const QueryRequest& record() const { return record_; }
  const QueryOptions& options() const { return options_; }
  const std::vector<Column>& columns() const { return columns_; }
  const std::optional<SelectionExpression>& selection() const { return selection_; }
  bool grouped() const { return grouped_; }
  const FieldReference& lookupField() const { return lookup_; }

  // The selection tree with the lookup field equal to `key` (when given).
  SelectionNode* selectionFor(const Value* key) {
    // Each call builds a new tree in host_, so with three keys three trees exist until the
    // BuiltReport goes. Without a selection and without a key the result is null, meaning no
    // condition.
    SelectionNode* selection = nullptr;
    if (selection_)
      selection = selectionTree(*selection_, host_, [this](const FieldReference& ref) {
        return fieldOf(ref, "the selection's field " + ref.alias + "." + ref.field);
      });
    if (!key) return selection;
    FieldInfo* keyField = fieldOf(lookup_, "the lookup field");
    // The key is converted to the lookup field's own type first, so the driver compares two values
    // of one type.
    SelectionNode* keyTerm =
        host_.term(keyField, Comparison_Equal, hostValue(inFieldType(*key, keyField->valueType), host_));
    // Lookup reading takes the key from the selection's last condition.
    return selection ? host_.allOf({selection, keyTerm}) : keyTerm;
  }

 private:
  // Bytes a value takes in the host's layout, matching what hostLayoutValue reads: a boolean is a
  // 16-bit integer, and a date alone still fills the 12 bytes of a full date and time. Text gets a
  // fixed 512, and types without a size here, such as memo and blob, get 0.
  static std::uint32_t sizeOfType(std::uint32_t type) {
    switch (type) {
      case int8sValue: case int8uValue: return 1;
      case int16sValue: case int16uValue: case booleanValue: return 2;
      case int32sValue: case int32uValue: return 4;
      case numberValue: case currencyValue: case int64sValue: case int64uValue: return 8;
      case dateValue: case timeValue: case dateTimeValue: return 12;
      case decimalValue: return 16;
      case stringValue: return 512;
      default: return 0;
    }
  }

  void addTable(const RequestTable& table) {
    FetchedTable fetched(driver_, server_, table.name, table.procedure);
    // The request refers to this record and not to the fetched one, which lasts only as long as
    // this call. A missing name becomes an empty text instead of a null pointer.
    TableInfo* own = host_.table(wide(table.alias).c_str(), fetched->tableName ? fetched->tableName : u"");
    if (fetched->qualifiedName) own->qualifiedName = host_.text(fetched->qualifiedName);
    own->tableType = fetched->tableType;
    own->linkable = fetched->linkable;
    tables_.push_back(own);
    // Aliases have to be distinct: a second table with the same alias would take the first one's
    // place here, and fieldOf would find only the second.
    byAlias_[table.alias] = own;

    // A procedure's parameters become the host's own records (with the
    // report's values); the driver's list goes back at once, also when a
    // value names no parameter.
    const std::size_t firstParameter = parameters_.size();
    if (table.procedure && driver_.has("DbFetchTableParameters")) {
      std::uint32_t listed = 0;
      ParameterInfo** list = nullptr;
      ErrorInfo* error = nullptr;
      DbError result = driver_.DbFetchTableParameters(server_, fetched.get(), &listed, &list, &error);
      // A destructor does the freeing because addParameters can throw. The members are references,
      // so it sees what the driver call filled in, also when only one of list and count was set.
      struct GiveBack {
        const DriverExports& driver;
        std::uint32_t& count;
        ParameterInfo**& list;
        ~GiveBack() {
          if (list || count) driver.DbFreeParametersList(count, list);
        }
      } giveBack{driver_, listed, list};
      if (result != 0)
        failWith(exitRequestFailed, "DbFetchTableParameters (\"" + table.name + "\")", driver_, result, error,
                 Request::procedure);
      addParameters(table, listed, list);
    }
    // Procedures share parameters_ and parameterValues_, and each describes its fields from its
    // own slice. If the first has 2 parameters and the second 3, the second passes a count of 3
    // and pointers to element 2 of both lists.
    const std::uint32_t nParameters = static_cast<std::uint32_t>(parameters_.size() - firstParameter);
    std::uint32_t count = 0;
    FieldInfo** fields = nullptr;
    ErrorInfo* error = nullptr;
    DbError result = driver_.DbFetchTableFields(
        server_, fetched.get(), nParameters, nParameters ? parameters_.data() + firstParameter : nullptr,
        nParameters ? parameterValues_.data() + firstParameter : nullptr, &count, &fields, &error);
    if (result != 0) {
      // The list is given back on failure too, before failWith leaves the function. count and
      // fields start as 0 and null, so the call has defined values even if the driver wrote
      // nothing.
      driver_.DbFreeFieldList(count, fields);
      failWith(exitRequestFailed, "DbFetchTableFields (\"" + table.name + "\")", driver_, result, error,
               table.procedure ? Request::procedure : Request::fields);
    }
    // Name, type and size are copied out so the driver's list can go back at once. Entries without
    // a name are passed over, since nothing could refer to them.
    auto& shapes = shapes_[table.alias];
    for (std::uint32_t i = 0; fields && i < count; ++i)
      if (fields[i] && fields[i]->fieldName)
        shapes[utf8(fields[i]->fieldName)] = {fields[i]->valueType, fields[i]->valueSize};
    driver_.DbFreeFieldList(count, fields);
  }

  // The procedure's parameters as the host's records, each with the value
  // the report gives it (or none).
  void addParameters(const RequestTable& table, std::uint32_t count, ParameterInfo** list) {
    // One mark for each of the report's parameters, so that a value whose name the procedure does
    // not know is reported instead of being dropped.
    std::vector<bool> used(request_.parameters.size());
    for (std::uint32_t i = 0; list && i < count; ++i) {
      if (!list[i]) continue;
      // The record is copied whole, then its pointers are replaced, because the driver's list is
      // freed after this call. The deque keeps earlier records at their addresses as it grows;
      // parameters_ holds pointers to them, which a vector would break.
      ParameterInfo& own = parameterRecords_.emplace_back(*list[i]);
      own.parameterName = list[i]->parameterName ? host_.text(list[i]->parameterName) : nullptr;
      own.parameterText = list[i]->parameterText ? host_.text(list[i]->parameterText) : nullptr;
      // The copied pointer would outlast the driver's list, so it is cleared.
      own.defaultValue = nullptr;
      // A parameter the report does not mention still gets an entry, so parameterValues_ stays in
      // step with parameters_.
      DbValue* value = host_.none();
      const std::string name = own.parameterName ? utf8(own.parameterName) : "";
      // Names must match exactly, case included. The loop runs to the end, so if the report names
      // a parameter twice the last value is used and both count as used.
      for (std::size_t k = 0; k < request_.parameters.size(); ++k)
        if (request_.parameters[k].name == name) {
          value = hostValue(inFieldType(request_.parameters[k].value, own.valueType), host_);
          used[k] = true;
        }
      parameters_.push_back(&own);
      parameterValues_.push_back(value);
    }
    for (std::size_t k = 0; k < used.size(); ++k)
      if (!used[k])
        throw ToolError(exitUsage, "--parameter " + request_.parameters[k].name + ": the stored procedure " +
                                       table.name + " has no parameter of that name");
  }

  FieldInfo* fieldOf(const FieldReference& ref, const std::string& what) {
    auto table = byAlias_.find(ref.alias);
    if (table == byAlias_.end())
      throw ToolError(exitUsage, what + ": no table has the alias \"" + ref.alias + "\"");
    const auto& shapes = shapes_[ref.alias];
    // The exact spelling is tried first, so fields that differ only in case can be told apart.
    // Failing that, the last match in map order is taken: with "ID" and "Id" in the table, "id"
    // finds "Id".
    auto shape = shapes.find(ref.field);
    if (shape == shapes.end()) {
      // A name written in another case finds the field too, as the legacy
      // driver matches names.
      for (auto it = shapes.begin(); it != shapes.end(); ++it)
        if (vldb::equalsNoCase(wide(it->first), wide(ref.field))) shape = it;
    }
    if (shape == shapes.end())
      throw ToolError(exitUsage, what + ": the table " + utf8(table->second->tableName) +
                                     " (alias " + ref.alias + ") has no field \"" + ref.field + "\"");
    // The record gets the name as the table spells it, not as the report wrote it.
    return host_.field(table->second, wide(shape->first).c_str(), shape->second.valueType, shape->second.valueSize);
  }

  // The column that reads `ref`, made (hidden) when the report does not
  // show it.
  const Column& columnOf(const FieldReference& ref) {
    // An aggregated column does not serve here, since it holds the aggregate and not the field's
    // value in the record. The spelling must match exactly, as it must in readAll's lookup; a
    // reference written in another case gets a hidden column of its own. The reference returned is
    // good only until columns_ grows again.
    for (const auto& column : columns_)
      if (column.field->aggregateCode == 0 && column.reference.alias == ref.alias &&
          column.reference.field == ref.field)
        return column;
    columns_.push_back({ref.alias + "." + ref.field, fieldOf(ref, "the field " + ref.alias + "." + ref.field), false, ref});
    return columns_.back();
  }

  // A sort or group field may be named by the column's own name or as alias.field; the first shown
  // column that fits is taken. Hidden columns do not count, so a report cannot sort by a field it
  // does not show.
  FieldInfo* shownField(const std::string& name) {
    for (const auto& column : columns_)
      if (column.shown && (column.name == name || column.reference.alias + "." + column.reference.field == name))
        return column.field;
    throw ToolError(exitUsage, "\"" + name + "\" is not one of the report's fields");
  }

  // Tables joined left to right: each join adds the table of whichever side
  // is not yet joined.
  void buildJoins() {
    // A single table needs no tree, and joinTree_ stays null.
    if (tables_.size() < 2) return;
    std::vector<std::string> joined = {request_.tables.front().alias};
    DbJoinTree* tree = host_.joinLeaf(tables_.front());
    auto isJoined = [&joined](const std::string& alias) {
      for (const auto& a : joined)
        if (a == alias) return true;
      return false;
    };
    for (const auto& join : request_.joins) {
      // Exactly one side may be in the tree already. If both are, the join would add no table; if
      // neither is, there is nothing to attach it to, and the joins have to be given in another
      // order.
      const bool firstJoined = isJoined(join.first.alias), secondJoined = isJoined(join.second.alias);
      if (firstJoined == secondJoined)
        throw ToolError(exitUsage, "the join " + join.linkText() + " must join one new table to the tables before it " +
                                       "(joined so far: " + [&] { std::string s; for (auto& a : joined) s += (s.empty() ? "" : ", ") + a; return s; }() + ")");
      const std::string& added = firstJoined ? join.second.alias : join.first.alias;
      joined.push_back(added);
      // The link keeps the fields in the order they were written, even when the new table is named
      // on the left.
      DbJoinCondition* link = host_.link(linkOperatorOf(join.op), fieldOf(join.first, "the join's field"),
                                         fieldOf(join.second, "the join's field"));
      // The tree so far becomes the left input: tables a, b and c with the joins a-b and b-c give
      // ((a, b), c).
      tree = host_.join(joinTypeOf(join.kind), tree, host_.joinLeaf(byAlias_[added]), link);
    }
    // Runs after the joins, to catch a table that no join mentioned.
    for (const auto& table : request_.tables)
      if (!isJoined(table.alias))
        throw ToolError(exitUsage, "the table " + table.alias + " is joined to none of the others (--join)");
    joinTree_ = tree;
  }

  const DriverExports& driver_;
  vldb::ServerHandle* server_;
  const ReportRequest& request_;
  vldb::QueryHost host_;
  std::vector<TableInfo*> tables_;
  std::map<std::string, TableInfo*> byAlias_;
  // Alias, then field name in UTF-8, to the field's shape; filled by addTable and read by fieldOf.
  std::map<std::string, std::map<std::string, FieldShape>> shapes_;
  std::vector<Column> columns_;
  std::vector<FieldInfo*> required_;
  std::optional<SelectionExpression> selection_;
  bool grouped_ = false;
  FieldReference lookup_;
  DbJoinTree* joinTree_ = nullptr;
  std::vector<SortField*> sorts_;
  std::vector<GroupField*> groups_;
  std::deque<ParameterInfo> parameterRecords_;
  // parameters_ and parameterValues_ run in parallel: entry i of one is the value of entry i of
  // the other.
  std::vector<ParameterInfo*> parameters_;
  std::vector<DbValue*> parameterValues_;
  ClauseOverrides overrides_{};
  // record_ and options_ point into the other members, overrides_ among them, so a copy of this
  // object would still refer to the original's data.
  QueryRequest record_{};
  QueryOptions options_{};
};

// ---- Reading -----------------------------------------------------------------

std::atomic<bool> interrupted{false};
// The handler sets a flag and nothing else, as little more is allowed inside a signal handler.
// readAll looks at the flag between records, so a driver call already under way finishes first.
extern "C" void onInterrupt(int) { interrupted.store(true); }

// Ctrl-C asks the read to stop (the query is then cancelled through the
// driver); the previous handling comes back afterwards.
class InterruptWatch {
 public:
  InterruptWatch() {
    // Cleared before the handler goes in, so a flag left from an earlier read cannot stop this
    // one.
    interrupted.store(false);
    previous_ = std::signal(SIGINT, onInterrupt);
  }
  // std::signal reports failure as SIG_ERR, which is not a handler and cannot be put back; the
  // default handling is restored instead.
  ~InterruptWatch() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }

 private:
  void (*previous_)(int) = SIG_DFL;
};

// Three bytes make a 24-bit number, written as four digits of 6 bits. At the end missing bytes
// count as zero and their digits become "=": the single byte 0x4D gives n = 0x4D0000, digits 19
// and 16, and so "TQ==". Empty input gives an empty text.
std::string base64(const unsigned char* data, std::size_t size) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t n = (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
    out += kDigits[n >> 18];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[n & 63] : '=';
  }
  return out;
}

// Tells which fields may use a client buffer. Text, memo and blob have no fixed length, type 12 is
// read as text by hostLayoutValue, and types numbered above dateTimeValue are left to
// DbReadFieldValue.
bool fixedSize(std::uint32_t type) {
  return type <= dateTimeValue && type != stringValue && type != 12 && type != memoValue && type != blobValue;
}

// A value in the host's layout of `type` as the tool's Value.
Value hostLayoutValue(std::uint32_t type, const void* data) {
  Value v;
  v.valueType = type;
  // The sample only names the type to read. Copying with memcpy lets data have any alignment.
  auto read = [data](auto sample) {
    decltype(sample) value;
    std::memcpy(&value, data, sizeof value);
    return value;
  };
  switch (type) {
    case int8sValue: v.integer = read(std::int8_t{}); break;
    case int8uValue: v.integer = read(std::uint8_t{}); break;
    case int16sValue: v.integer = read(std::int16_t{}); break;
    case int16uValue: v.integer = read(std::uint16_t{}); break;
    case int32sValue: v.integer = read(std::int32_t{}); break;
    case int32uValue: v.integer = read(std::uint32_t{}); break;
    // Any nonzero number counts as true.
    case booleanValue: v.integer = read(std::int16_t{}) != 0; break;
    // Currency stays a whole number of ten-thousandths, so 12.5 is held as 125000; cellOf divides
    // it again.
    case int64sValue: case currencyValue: v.integer = read(std::int64_t{}); break;
    // Kept in a member of its own, because the upper half of the unsigned range does not fit a
    // signed integer.
    case int64uValue: v.unsignedInteger = read(std::uint64_t{}); break;
    case numberValue: v.number = read(double{}); break;
    case dateValue: case timeValue: case dateTimeValue: v.when = read(DbDateTime{}); break;
    case decimalValue: v.decimal = read(DbDecimal{}); break;
    // The text kinds come out as stringValue, so later code has one kind of text to deal with. The
    // data must end in a zero character.
    case stringValue: case 12: case memoValue:
      v.valueType = stringValue;
      v.text = utf8(static_cast<const char16_t*>(data));
      break;
    default: v.valueType = notSetValue; break;
  }
  return v;
}

// A value a client buffer holds (the legacy layout: numbers a hundredfold,
// a date or a time alone in 4 bytes).
Value clientLayoutValue(std::uint32_t type, const unsigned char* data) {
  // Types that look the same in both layouts are done after this call; the cases below overwrite
  // the rest. A date is first read as a full 12-byte DbDateTime, so data must have room for the
  // host's layout even where the client's uses 4 bytes.
  Value v = hostLayoutValue(type, data);
  double stored = 0;
  std::int32_t part = 0;
  switch (type) {
    case numberValue:
      std::memcpy(&stored, data, sizeof stored);
      // A stored 1234 is the number 12.34.
      v.number = stored * 0.01;
      break;
    case currencyValue:
      std::memcpy(&stored, data, sizeof stored);
      // From hundredfold to ten-thousandths: a stored 1234 becomes 12.34 and then 123400. Adding a
      // half before floor rounds to the nearest unit, so a product that falls slightly short in
      // floating point does not lose one.
      v.integer = static_cast<std::int64_t>(std::floor(stored * 0.01 * 10000 + 0.5));
      break;
    case dateValue:
      std::memcpy(&part, data, 4);
      // -1 marks the part that is absent: the time of a lone date here, the day of a lone time
      // below.
      v.when = {part, -1, 0};
      break;
    case timeValue:
      std::memcpy(&part, data, 4);
      v.when = {-1, part, 0};
      break;
    default: break;
  }
  return v;
}

// The value is kept beside its cell because the selection check and sortRows compare values, while
// the report takes only the cell.
struct ReadValue {
  Value value;
  Cell cell;
};

// blobSize is passed separately because it is wanted only for the form that shows a blob as its
// length; for other types it is ignored.
Cell cellOf(const Value& v, bool blobSizes, std::size_t blobSize) {
  if (v.isNull()) return Cell();
  switch (v.valueType) {
    case numberValue: return Cell(v.number);
    case currencyValue: return Cell(static_cast<double>(v.integer) / 10000.0);
    case decimalValue: {
      // The 128-bit magnitude is put together as low + high * 2^64 and divided by ten to the
      // scale: low 12345, high 0 and scale 2 give 123.45. The result is a double, so a decimal
      // with more digits than a double holds is rounded.
      double magnitude = static_cast<double>(v.decimal.low) + std::ldexp(static_cast<double>(v.decimal.high), 64);
      magnitude /= std::pow(10.0, v.decimal.scale);
      return Cell(v.decimal.sign == DbDecimal_Negative ? -magnitude : magnitude);
    }
    case int64uValue:
      // Cell has no unsigned alternative, so a number above INT64_MAX is shown as a double and may
      // lose its last digits.
      return v.unsignedInteger > static_cast<std::uint64_t>(INT64_MAX) ? Cell(static_cast<double>(v.unsignedInteger))
                                                                     : Cell(static_cast<std::int64_t>(v.unsignedInteger));
    case booleanValue: return Cell(v.integer != 0);
    case dateValue: return Cell(isoDate(v.when.dayNumber));
    case timeValue: return Cell(isoTime(v.when.seconds, v.when.fraction));
    case dateTimeValue: return Cell(isoDate(v.when.dayNumber) + "T" + isoTime(v.when.seconds, v.when.fraction));
    case stringValue: case memoValue: return Cell(v.text);
    case blobValue:
      if (blobSizes) return Cell(std::to_string(blobSize) + " bytes");
      return Cell(base64(reinterpret_cast<const unsigned char*>(v.text.data()), v.text.size()));
    default: return Cell(v.integer);
  }
}

// The bindings of a rowset, given back through DbFreeFieldBinding.
class Bindings {
 public:
  explicit Bindings(const DriverExports& driver) : driver_(driver) {}
  ~Bindings() {
    // This body runs before the members are destroyed, so the client buffers still exist while the
    // driver lets go of the bindings that use them.
    for (auto* binding : bindings_)
      if (binding) driver_.DbFreeFieldBinding(binding);
  }
  Bindings(const Bindings&) = delete;
  Bindings& operator=(const Bindings&) = delete;

  struct Buffer {
    // 16 bytes hold the widest fixed-size value, a decimal, and leave room for clientLayoutValue
    // to read a full DbDateTime.
    alignas(8) unsigned char bytes[16];
  };
  // The four vectors run in parallel, one entry for each column of the report in the same order.
  std::vector<vldb::FieldBinding*> bindings_;
  std::vector<std::uint32_t> types_;
  std::vector<bool> client_;
  std::vector<Buffer*> bufferOf_;  // per binding: its client buffer, or null
  // A deque, because the driver is given the address of each buffer and adding another must not
  // move those before it.
  std::deque<Buffer> buffers_;

 private:
  const DriverExports& driver_;
};

// The rowset of a query, closed through DbCloseRowset.
class Rowset {
 public:
  explicit Rowset(const DriverExports& driver) : driver_(driver) {}
  ~Rowset() {
    // The handle stays null when the query failed without giving a rowset, and then there is
    // nothing to close.
    if (rowset_) driver_.DbCloseRowset(rowset_, 0);
  }
  Rowset(const Rowset&) = delete;
  Rowset& operator=(const Rowset&) = delete;
  // Returned by reference so that DbExecuteQuery can write the handle straight into it.
  vldb::RowsetHandle*& handle() { return rowset_; }

 private:
  const DriverExports& driver_;
  vldb::RowsetHandle* rowset_ = nullptr;
};

// bind() is called once, then readAll() once for each key; the bindings and the record counts
// carry over from one key to the next.
class Reader {
 public:
  Reader(const DriverExports& driver, BuiltReport& built, const ReportRequest& request)
      : driver_(driver), built_(built), request_(request), bindings_(driver) {}

  void bind(vldb::RowsetHandle* rowset) {
    rowset_ = rowset;
    const auto& columns = built_.columns();
    // Counts how often each field name has come up. When two tables both have a field "id", their
    // columns bind as occurrences 0 and 1 of that name.
    std::map<std::string, std::uint32_t> seen;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const FieldInfo* field = columns[i].field;
      const std::u16string name = vldb::wideString(field->fieldName);
      FieldBindRequest bind{};
      bind.size = sizeof(FieldBindRequest);
      bind.kind = request_.byPosition ? FieldBind_ByPosition : FieldBind_ByName;
      // Positions start at 1 and follow the order of the required fields, which is also the order
      // of columns().
      bind.position = static_cast<std::uint32_t>(i + 1);
      // The deque keeps each name at a fixed address for as long as the Reader lives, so
      // bind.fieldName stays valid after later names are added.
      names_.push_back(name);
      bind.fieldName = &names_.back()[0];
      bind.occurrence = seen[utf8(field->fieldName)]++;
      vldb::FieldBinding* binding = nullptr;
      ErrorInfo* error = nullptr;
      DbError result = 0;
      bool client = false;
      Bindings::Buffer* attached = nullptr;
      // With client buffers asked for, fields of variable length still take the plain binding in
      // the other branch.
      if (request_.clientBuffers && fixedSize(field->valueType)) {
        Bindings::Buffer& buffer = bindings_.buffers_.emplace_back();
        attached = &buffer;
        bind.buffer = buffer.bytes;
        bind.bufferSize = sizeof buffer.bytes;
        bind.valueType = field->valueType;
        std::int16_t usingClientBuffer = 0;
        result = driver_.DbBindToFieldEx(rowset, &bind, &usingClientBuffer, &binding, &error);
        // The driver decides whether it really fills the buffer. If it declines, the column counts
        // as an ordinary one and is read through readField.
        client = usingClientBuffer != 0;
      } else {
        result = driver_.DbBindToField(rowset, &bind, &binding, &error);
      }
      if (result != 0)
        failWith(exitRequestFailed, std::string(request_.clientBuffers ? "DbBindToFieldEx" : "DbBindToField") +
                                        " (\"" + columns[i].name + "\")",
                 driver_, result, error, Request::other);
      // Stored at once, so that if a later column fails to bind, the destructor still frees this
      // one.
      bindings_.bindings_.push_back(binding);
      bindings_.types_.push_back(field->valueType);
      bindings_.client_.push_back(client);
      bindings_.bufferOf_.push_back(client ? attached : nullptr);
    }
  }

  // Reads every record of the rowset's current selection; false when Ctrl-C
  // ended the read.
  bool readAll(const Value* keyValue, const Cell& key, std::vector<std::vector<ReadValue>>* rows) {
    const auto& columns = built_.columns();
    std::vector<ReadValue> values(columns.size());
    // The driver's list holds only the client-bound columns. If columns 0 and 2 of three are
    // client-bound, they are entries 0 and 1 here and in noValues.
    std::vector<vldb::FieldBinding*> clientBindings;
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (bindings_.client_[i]) clientBindings.push_back(bindings_.bindings_[i]);
    std::vector<std::int16_t> noValues(clientBindings.size());
    std::vector<std::uint32_t> types(clientBindings.size());
    std::vector<std::int32_t> ownerships(clientBindings.size());
    for (;;) {
      // Looked at once before each record; rows already gathered stay in *rows, and the caller
      // decides what becomes of them.
      if (interrupted.load()) return false;
      ErrorInfo* error = nullptr;
      DbError result = 0;
      if (clientBindings.empty())
        result = driver_.DbReadRecord(rowset_, 0, 0, nullptr, &error);
      else
        // The two pointers are not read but must not be null.
        result = driver_.DbReadRecordEx(rowset_, 0, 0, nullptr, clientBindings.data(), &unread_[0], &unread_[1],
                                        static_cast<std::uint32_t>(clientBindings.size()), noValues.data(),
                                        types.data(), ownerships.data(), &error);
      // The end of the rowset comes as a result code and is no failure, but an error record may
      // come with it and has to be freed.
      if (result == DbError_NoMoreRecords) {
        if (error) driver_.DbFreeErrorInfo(error);
        return true;
      }
      if (result != 0)
        failWith(exitRequestFailed, clientBindings.empty() ? "DbReadRecord" : "DbReadRecordEx", driver_, result,
                 error, Request::other);
      ++read_;
      std::size_t client = 0;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (bindings_.client_[i]) {
          // k counts client-bound columns alone, in step with clientBindings, while i counts every
          // column.
          const std::size_t k = client++;
          const unsigned char* bytes = bindings_.bufferOf_[i]->bytes;
          // The buffer is looked at only when the driver says there is a value; otherwise it may
          // still hold the previous record's.
          Value v = noValues[k] ? Value() : clientLayoutValue(bindings_.types_[i], bytes);
          values[i] = {v, cellOf(v, request_.blobSizes, 0)};
        } else {
          values[i] = readField(i);
        }
      }
      // Finds a field's value in the current record by the exact spelling of its reference. For an
      // ungrouped query the constructor made a column for each field the selection names, so the
      // lookup succeeds there. The static empty value gives the reference something lasting to
      // point to otherwise.
      auto valueOf = [&](const FieldReference& ref) -> const Value& {
        for (std::size_t i = 0; i < columns.size(); ++i)
          if (columns[i].field->aggregateCode == 0 && columns[i].reference.alias == ref.alias &&
              columns[i].reference.field == ref.field)
            return values[i].value;
        static const Value none;
        return none;
      };
      // The key's comparison is part of the tree the driver got, so it is
      // checked as the rest of the selection is.
      const bool keyed = !keyValue || built_.grouped() ||
                         compareValues(valueOf(built_.lookupField()), *keyValue) == std::optional<int>(0);
      // A record left out here counts as read but not as selected. A value that cannot be compared
      // with the key counts as not matching it.
      if (!keyed || (built_.selection() && !built_.grouped() && !matches(*built_.selection(), valueOf))) {
        progress();
        continue;
      }
      std::vector<ReadValue> row;
      // The key becomes the first cell of the row. reportColumns and sortRows both count on that
      // place.
      if (keyValue) row.push_back({*keyValue, key});
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].shown) row.push_back(values[i]);
      rows->push_back(std::move(row));
      ++kept_;
      progress();
    }
  }

  // Goes back to the start of the line and erases it, so that what is printed next does not run
  // into the progress text.
  void endProgress() {
    if (shownProgress_) std::fputs("\r\033[K", stderr);
  }
  std::uint64_t read() const { return read_; }

 private:
  ReadValue readField(std::size_t i) {
    // The driver either fills this buffer or points value at a block of its own, and comparing the
    // two pointers afterwards tells which. type goes in as the field's type and comes back as the
    // type of what was delivered, so the decoding below goes by the answer.
    alignas(8) unsigned char buffer[512];
    void* value = buffer;
    std::int16_t noValue = 0;
    std::uint32_t type = bindings_.types_[i];
    std::int32_t ownership = ValueOwnership_Host;
    ErrorInfo* error = nullptr;
    DbError result = driver_.DbReadFieldValue(rowset_, bindings_.bindings_[i], 0, 0, &value, sizeof buffer,
                                              &noValue, &type, &ownership, &error);
    if (result != 0) {
      // On failure a block the driver had already handed over is freed before failWith leaves.
      if (value != buffer && value) driver_.DbFreeFieldValue(value);
      failWith(exitRequestFailed, "DbReadFieldValue (\"" + built_.columns()[i].name + "\")", driver_, result,
               error, Request::other);
    }
    const bool driverOwned = value != buffer && value != nullptr;
    ReadValue read;
    std::size_t blobSize = 0;
    if (noValue) {
      read.value = Value();
    } else if (type == blobValue) {
      // A blob arrives as a global memory block, whose length comes from the block itself and
      // whose bytes can be reached only while it is locked. An empty blob is not locked and stays
      // a blob of length 0, distinct from no value.
      if (driverOwned) {
        auto block = static_cast<platform::GlobalHandle>(value);
        blobSize = platform::globalSize(block);
        const void* bytes = blobSize ? platform::globalLock(block) : nullptr;
        read.value.valueType = blobValue;
        if (bytes) read.value.text.assign(static_cast<const char*>(bytes), blobSize);
        if (bytes) platform::globalUnlock(block);
      }
    } else if (type == memoValue && !driverOwned) {
      read.value = Value();  // no text came
    } else {
      read.value = hostLayoutValue(type, value);
    }
    read.cell = cellOf(read.value, request_.blobSizes, blobSize);
    // Freed last, since the text and bytes were copied out of the block above. A block is given
    // back even when noValue is set, and a blob has its own freeing function.
    if (driverOwned) {
      if (type == blobValue) driver_.DbFreeBlob(value);
      else driver_.DbFreeFieldValue(value);
    }
    return read;
  }

  // The progress line on a terminal: every quarter of a second at most.
  void progress() {
    // With stderr sent to a file or a pipe nothing is written, so no escape codes end up there.
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // lastProgress_ starts at the Reader's construction, so a query that ends within a quarter of
    // a second shows no progress line.
    if (now - lastProgress_ < std::chrono::milliseconds(250)) return;
    lastProgress_ = now;
    std::fprintf(stderr, "\r\033[Kread %llu records, %llu selected (Ctrl-C cancels)",
                 static_cast<unsigned long long>(read_), static_cast<unsigned long long>(kept_));
    std::fflush(stderr);
    shownProgress_ = true;
  }

  const DriverExports& driver_;
  BuiltReport& built_;
  const ReportRequest& request_;
  Bindings bindings_;
  std::deque<std::u16string> names_;
  vldb::RowsetHandle* rowset_ = nullptr;
  std::uint64_t read_ = 0;
  std::uint64_t kept_ = 0;
  std::int32_t unread_[2] = {0, 0};
  bool terminal_ = stderrIsTerminal();
  bool shownProgress_ = false;
  std::chrono::steady_clock::time_point lastProgress_ = std::chrono::steady_clock::now();
};

// The rows in the report's sort order. The sort fields went to the driver
// too, but a sort by an aggregate has no form there (a sort field names a
// field, not what is computed of it), so the tool orders the rows itself:
// a stable sort, which keeps the server's order where the keys are equal
// and changes nothing the server sorted already. A field without a value
// comes first ascending and last descending, as SQLite orders NULL.
void sortRows(const BuiltReport& built, const ReportRequest& request, std::vector<std::vector<ReadValue>>* rows) {
  std::vector<std::pair<std::size_t, bool>> keys;  // shown column, descending
  // With lookup reading, cell 0 of each row is the key, so the shown columns start at 1.
  const std::size_t first = request.lookupField.empty() ? 0 : 1;
  for (const auto& sort : request.sort) {
    // Turns a column into its place in the row by counting shown columns only. With a key, A
    // shown, B hidden and C shown, A is cell 1 and C is cell 2.
    std::size_t shown = first;
    for (const auto& column : built.columns()) {
      if (!column.shown) continue;
      if (column.name == sort.field || column.reference.alias + "." + column.reference.field == sort.field) {
        keys.emplace_back(shown, sort.descending);
        break;
      }
      ++shown;
    }
  }
  // Without a sort the rows stay as they were read, one key's rows after another. With one, the
  // rows of the different keys are ordered together.
  if (keys.empty()) return;
  std::stable_sort(rows->begin(), rows->end(), [&keys](const auto& a, const auto& b) {
    for (const auto& [column, descending] : keys) {
      const Value& x = a[column].value;
      const Value& y = b[column].value;
      int order = 0;
      if (x.isNull() || y.isNull()) order = x.isNull() == y.isNull() ? 0 : (x.isNull() ? -1 : 1);
      else order = compareValues(x, y).value_or(0);
      // The first key that differs settles it. Descending turns the whole order round, which also
      // moves missing values to the end.
      if (order != 0) return descending ? order > 0 : order < 0;
    }
    return false;
  });
}

// Must list the names in the order in which readAll fills a row: the key first, then the shown
// columns.
std::vector<std::string> reportColumns(const BuiltReport& built, const ReportRequest& request) {
  std::vector<std::string> names;
  if (!request.lookupField.empty()) names.push_back("key");
  for (const auto& column : built.columns())
    if (column.shown) names.push_back(column.name);
  return names;
}

}  // namespace

ExitStatus runQuery(const Invocation& invocation, DriverExports& driver, Report& report) {
  ReportRequest request = requestOf(invocation);
  // Leaves before the driver is asked for anything, so a request can be checked and saved without
  // a server. The JSON goes straight to stdout and the report stays empty.
  if (invocation.has("print-request")) {
    std::cout << requestToJson(request);
    return exitSuccess;
  }
  driver.require({"DbFetchTableInfoEx", "DbFreeTableInfo", "DbFetchTableFields", "DbFreeFieldList",
                  "DbExecuteQuery", "DbCloseRowset", "DbCancelQuery", "DbBindToField", "DbFreeFieldBinding",
                  "DbReadRecord", "DbReadFieldValue", "DbFreeFieldValue", "DbFreeBlob"});
  // Functions that only some requests need are asked for only then, so a driver without them can
  // still run the others.
  if (!request.keys.empty()) driver.require({"DbUpdateFilter"});
  if (request.clientBuffers) driver.require({"DbBindToFieldEx", "DbReadRecordEx"});
  std::u16string language = wide(invocation.global.language);
  // Declaration order is also cleanup order in reverse: the reader's bindings go first, then the
  // rowset, the built request, the connection and last the session. Each depends on those declared
  // before it.
  DriverSession session(driver, language);
  Connection connection(driver, invocation.global, language);
  BuiltReport built(driver, connection.server(), request);

  Rowset rowset(driver);
  ErrorInfo* error = nullptr;
  DbError result = driver.DbExecuteQuery(connection.server(), 2, &built.record(), &built.options(), 0, 0,
                                         &rowset.handle(), 0, &error);
  // DbError_LegacyCode15 is let through as well, and the rowset is read as usual; an error record
  // that came with it is only freed.
  if (result != 0 && result != DbError_LegacyCode15)
    failWith(exitRequestFailed, "DbExecuteQuery", driver, result, error, Request::other);
  if (error) driver.DbFreeErrorInfo(error);

  Reader reader(driver, built, request);
  reader.bind(rowset.handle());
  std::vector<std::vector<ReadValue>> rows;
  // Installed after DbExecuteQuery has returned, so Ctrl-C while the query is being started keeps
  // its previous effect.
  InterruptWatch watch;
  bool whole = true;
  // Without keys there is one pass. With three keys, pass 0 reads the rowset as it was executed
  // and passes 1 and 2 change its filter first; an interrupted pass ends the loop.
  for (std::size_t k = 0; whole && k < std::max<std::size_t>(1, request.keys.size()); ++k) {
    Cell key;
    if (!request.keys.empty()) {
      key = cellOf(request.keys[k], request.blobSizes, request.keys[k].text.size());
      if (k > 0) {
        error = nullptr;
        result = driver.DbUpdateFilter(rowset.handle(), built.selectionFor(&request.keys[k]), &error);
        if (result != 0) failWith(exitRequestFailed, "DbUpdateFilter (key " + constantText(request.keys[k]) + ")",
                                  driver, result, error, Request::other);
      }
    }
    whole = reader.readAll(request.keys.empty() ? nullptr : &request.keys[k], key, &rows);
  }
  // Done before anything else is reported, on the cancelled path too.
  reader.endProgress();
  // A cancelled query shows no partial rows: the ones gathered are dropped and the command ends
  // with exitCancelled. The driver's answer to the cancelling goes into the message, so a refusal
  // there can be seen.
  if (!whole) {
    error = nullptr;
    result = driver.DbCancelQuery(connection.server(), rowset.handle(), &error);
    const std::string answer = result == 0 ? "0" : describeAnswer(driver, result, error);
    throw ToolError(exitCancelled, "the query was cancelled (Ctrl-C) after " + std::to_string(reader.read()) +
                                       " records: DbCancelQuery answered " + answer);
  }
  sortRows(built, request, &rows);
  report.beginTable("rows", "Report", reportColumns(built, request));
  for (auto& row : rows) {
    // The values have served their purpose once the rows are sorted, so only the cells move on to
    // the report.
    std::vector<Cell> cells;
    for (auto& value : row) cells.push_back(std::move(value.cell));
    report.addRow(std::move(cells));
  }
  return exitSuccess;
}

ExitStatus runSql(const Invocation& invocation, DriverExports& driver, Report& report) {
  ReportRequest request = requestOf(invocation);
  // Building the command text runs no query, so the functions for executing, binding and reading
  // are not asked for.
  driver.require({"DbFetchTableInfoEx", "DbFreeTableInfo", "DbFetchTableFields", "DbFreeFieldList",
                  "DbBuildCommand", "DbFreeString"});
  std::u16string language = wide(invocation.global.language);
  DriverSession session(driver, language);
  Connection connection(driver, invocation.global, language);
  BuiltReport built(driver, connection.server(), request);
  char16_t* command = nullptr;
  ErrorInfo* error = nullptr;
  DbError result = driver.DbBuildCommand(connection.server(), &built.record(), &built.options(), 1, &command, &error);
  // Copied before the driver's string is freed and before the result is looked at, because both
  // outcomes below use the text.
  const std::string text = command ? utf8(command) : std::string();
  if (command) driver.DbFreeString(command);
  if (result != 0) {
    // The text comes back whatever the result: show what there is.
    if (!text.empty()) warn("the command text so far: " + text);
    failWith(exitRequestFailed, "DbBuildCommand", driver, result, error, Request::other);
  }
  report.beginValues("command", "Command");
  report.set("text", text);
  return exitSuccess;
}

}  // namespace vldbtool
