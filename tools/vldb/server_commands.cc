// vldb links, functions, check and parameters: what the server knows
// beyond the catalog, through a real logon.
//
// links shows the field pairs of every link DbGetForeignKeyInfo hands out
// between two tables; functions the categories of DbGetServerFunctionInfo
// with their functions, arguments and result types; check has the server
// check an expression over tables (DbParseExpressionOnServer) and says
// whether it was accepted, with the result's type and size; parameters lists
// a stored procedure's ParameterInfo records. Every record goes back through
// the driver's matching free export.

#include <vldb/query_host.h>
#include <vldb/records.h>

#include <cstdint>

#include "commands.h"
#include "driver_session.h"
#include "report_request.h"
#include "support/wide_string.h"

namespace vldbtool {
namespace {

// A null pointer becomes an empty cell, so a name the driver left out stays distinct in the report
// from a name that is an empty string.
Cell text(const char16_t* value) { return value ? Cell(utf8(value)) : Cell(); }
// Widens to 64 bits first, so the unsigned 32-bit counts and sizes passed here cannot turn
// negative.
Cell number(std::int64_t value) { return Cell(value); }

// Joins the names by position. A null entry keeps its place as an empty name, so "A", null, "B"
// gives "A, , B", and the two field lists of a link can still be paired off by counting commas. A
// null array gives an empty string whatever the count says.
std::string namesOf(char16_t** names, std::uint32_t count) {
  std::string joined;
  for (std::uint32_t i = 0; names && i < count; ++i)
    joined += (i ? ", " : "") + (names[i] ? utf8(names[i]) : std::string());
  return joined;
}

// A function's arguments as "int32s, string".
std::string argumentTypes(const ServerFunction& function) {
  std::string joined;
  // A missing argument is shown as "?", not skipped, so the number of arguments stays right:
  // int32s, null, string reads "int32s, ?, string".
  for (std::uint32_t i = 0; function.arguments && i < function.nArguments; ++i) {
    const FunctionArgument* argument = function.arguments[i];
    joined += (i ? ", " : "") + (argument ? valueTypeName(argument->valueType) : std::string("?"));
  }
  return joined;
}

// Names of the function's detail entries, in the driver's order. An entry without a name leaves an
// empty place, and a function without details gives an empty string.
std::string detailNames(const ServerFunction& function) {
  std::string joined;
  const FunctionDetail* detail = function.detail;
  for (std::uint32_t i = 0; detail && detail->entries && i < detail->nEntries; ++i) {
    const FunctionArgument* entry = detail->entries[i];
    joined += (i ? ", " : "") + (entry && entry->name ? utf8(entry->name) : std::string());
  }
  return joined;
}

}  // namespace

// Fetches one table or stored procedure record and owns it until destruction. The options, which
// carry the stored procedure kind, go to the driver only when a procedure is wanted; for a table
// the driver gets a null pointer.
FetchedTable::FetchedTable(const DriverExports& driver, vldb::ServerHandle* server,
                           const std::string& name, bool procedure)
    : driver_(driver) {
  TableInfoOptions options{};
  options.size = sizeof(TableInfoOptions);
  options.kind = TableType_StoredProcedure;
  const std::u16string wideName = wide(name);
  ErrorInfo* error = nullptr;
  DbError result = driver.DbFetchTableInfoEx(server, wideName.c_str(), procedure ? &options : nullptr,
                                             &table_, &error);
  if (result != 0) {
    // A constructor that throws never gets its destructor run, so whatever the driver left in
    // table_ is given back here before the failure is reported. Clearing table_ keeps the
    // destructor from freeing it a second time should one run.
    driver.DbFreeTableInfo(table_);
    table_ = nullptr;
    failWith(exitRequestFailed, "DbFetchTableInfoEx (\"" + name + "\")", driver, result, error,
             procedure ? Request::procedure : Request::table);
  }
}

FetchedTable::~FetchedTable() {
  if (table_) driver_.DbFreeTableInfo(table_);
}

ExitStatus runLinks(const Invocation& invocation, DriverExports& driver, Report& report) {
  // Asked for before any session or connection exists, so a failure here has nothing to undo. The
  // two table exports are listed because FetchedTable calls them without asking for them itself.
  driver.require({"DbFetchTableInfoEx", "DbFreeTableInfo", "DbGetForeignKeyInfo",
                  "DbFreeForeignKeyInfoList"});
  std::u16string language = wide(invocation.global.language);
  // The order of these declarations matters: they are destroyed in reverse, so both table records
  // are freed while the connection still stands, and the connection goes before the session.
  DriverSession session(driver, language);
  Connection connection(driver, invocation.global, language);
  FetchedTable first(driver, connection.server(), invocation.arguments[0], false);
  FetchedTable second(driver, connection.server(), invocation.arguments[1], false);

  std::uint32_t count = 0;
  ForeignKeyInfo** list = nullptr;
  ErrorInfo* error = nullptr;
  DbError result = driver.DbGetForeignKeyInfo(connection.server(), first.get(), second.get(), &count,
                                              &list, &error);
  if (result != 0) {
    // The list is freed ahead of failWith because the free at the end of the function is not
    // reached on this path.
    driver.DbFreeForeignKeyInfoList(count, list);
    failWith(exitRequestFailed,
             "DbGetForeignKeyInfo (\"" + invocation.arguments[0] + "\", \"" + invocation.arguments[1] + "\")",
             driver, result, error, Request::other);
  }
  report.beginTable("links", "Links",
                    {"number", "first_table", "second_table", "pairs", "first_fields", "second_fields"});
  // The number column is the place in the driver's list, not a count of rows: if the second of
  // three links is null, the rows are numbered 1 and 3.
  for (std::uint32_t i = 0; list && i < count; ++i) {
    const ForeignKeyFields* fields = list[i] ? list[i]->fields : nullptr;
    if (!fields) continue;
    report.addRow({number(i + 1), text(fields->firstTable), text(fields->secondTable),
                   number(fields->nFields), Cell(namesOf(fields->firstFields, fields->nFields)),
                   Cell(namesOf(fields->secondFields, fields->nFields))});
  }
  // Freed only after the last row is built, since the table and field names read in the loop lie
  // in the driver's memory.
  driver.DbFreeForeignKeyInfoList(count, list);
  return exitSuccess;
}

ExitStatus runFunctions(const Invocation& invocation, DriverExports& driver, Report& report) {
  driver.require({"DbGetServerFunctionInfo", "DbFreeServerFunctionInfo"});
  std::u16string language = wide(invocation.global.language);
  DriverSession session(driver, language);
  Connection connection(driver, invocation.global, language);
  // Without a kind option all three kinds are asked in turn and share one table, where the kind
  // column tells them apart. Kinds given by the user replace this list.
  std::vector<std::int64_t> kinds = {1, 2, 3};
  if (invocation.has("kind")) kinds = invocation.numbers("kind");

  report.beginTable("functions", "Server functions",
                    {"kind", "category", "name", "result_type", "arguments", "details"});
  for (std::int64_t kind : kinds) {
    ServerFunctionInfo* info = nullptr;
    ErrorInfo* error = nullptr;
    DbError result = driver.DbGetServerFunctionInfo(connection.server(), static_cast<std::int32_t>(kind),
                                                    &info, &error);
    // 701: the server has no functions of this kind, which is no failure
    // when every kind is asked.
    if (result == DbError_NoServerFunctions && !invocation.has("kind")) {
      // This path goes on to the next kind without handing the error to failWith, so it has to
      // free the error itself. When the user named the kind, the same code falls through to the
      // failure below.
      if (error) driver.DbFreeErrorInfo(error);
      driver.DbFreeServerFunctionInfo(info);
      continue;
    }
    if (result != 0) {
      driver.DbFreeServerFunctionInfo(info);
      failWith(exitRequestFailed, "DbGetServerFunctionInfo (kind " + std::to_string(kind) + ")", driver,
               result, error, Request::other);
    }
    // Each level may be null and is then passed over. A group without functions adds no row, so
    // its category does not appear at all.
    for (std::uint32_t g = 0; info && info->groups && g < info->nGroups; ++g) {
      const ServerFunctionGroup* group = info->groups[g];
      if (!group) continue;
      for (std::uint32_t f = 0; group->functions && f < group->nFunctions; ++f) {
        const ServerFunction* function = group->functions[f];
        if (!function) continue;
        report.addRow({number(kind), text(group->name), text(function->name),
                       Cell(valueTypeName(function->valueType)), Cell(argumentTypes(*function)),
                       Cell(detailNames(*function))});
      }
    }
    // Each pass gets its own info record, so it is freed inside the loop, before the next kind is
    // asked.
    driver.DbFreeServerFunctionInfo(info);
  }
  return exitSuccess;
}

ExitStatus runCheck(const Invocation& invocation, DriverExports& driver, Report& report) {
  driver.require({"DbFetchTableInfoEx", "DbFreeTableInfo", "DbParseExpressionOnServer"});
  std::vector<RequestTable> tables;
  // The table options are read before the logon, so a malformed one ends the command as a usage
  // error without reaching the server.
  try {
    for (const auto& option : invocation.values("table")) tables.push_back(tableFromOption(option));
  } catch (const RequestError& failure) {
    throw ToolError(exitUsage, failure.what());
  }
  std::u16string language = wide(invocation.global.language);
  DriverSession session(driver, language);
  Connection connection(driver, invocation.global, language);

  // The host's own table records, named as the driver describes them and
  // with the aliases given.
  vldb::QueryHost host;
  std::vector<TableInfo*> hostTables;
  for (const auto& table : tables) {
    // The driver's record lives only for this pass of the loop. The later call needs all tables at
    // once, so hostTables collects records built in the host, which outlives the loop.
    FetchedTable fetched(driver, connection.server(), table.name, false);
    TableInfo* own = host.table(wide(table.alias).c_str(), fetched->tableName ? fetched->tableName : u"");
    if (fetched->qualifiedName) own->qualifiedName = host.text(fetched->qualifiedName);
    own->tableType = fetched->tableType;
    hostTables.push_back(own);
  }
  FieldInfo* expression = host.expression(u"expression", wide(invocation.arguments[0]).c_str());
  ErrorInfo* error = nullptr;
  // With no table options the driver gets a count of 0 and a null array.
  DbError result = driver.DbParseExpressionOnServer(
      connection.server(), expression, static_cast<std::uint32_t>(hostTables.size()),
      hostTables.empty() ? nullptr : hostTables.data(), &error);
  report.beginValues("expression", "Expression");
  report.set("text", invocation.arguments[0]);
  // Both outcomes set the same keys in the same order, with empty cells for what does not apply,
  // so a reader of the report finds one shape either way.
  report.set("accepted", result == 0);
  if (result == 0) {
    // The type and size are read from the expression record that was passed to the driver, and
    // only once the call has succeeded.
    report.set("value_type", valueTypeName(expression->valueType));
    report.set("value_type_code", static_cast<std::int64_t>(expression->valueType));
    report.set("size", static_cast<std::int64_t>(expression->valueSize));
    report.set("answer", Cell());
    return exitSuccess;
  }
  report.set("value_type", Cell());
  report.set("value_type_code", Cell());
  report.set("size", Cell());
  // A refusal is the answer the command asks for, shown with its code and
  // message; the exit status still tells a script that it was refused.
  report.set("answer", describeAnswer(driver, result, error));
  return exitRequestFailed;
}

ExitStatus runParameters(const Invocation& invocation, DriverExports& driver, Report& report) {
  driver.require({"DbFetchTableInfoEx", "DbFreeTableInfo", "DbFetchTableParameters",
                  "DbFreeParametersList"});
  std::u16string language = wide(invocation.global.language);
  DriverSession session(driver, language);
  Connection connection(driver, invocation.global, language);
  FetchedTable procedure(driver, connection.server(), invocation.arguments[0], true);

  std::uint32_t count = 0;
  ParameterInfo** list = nullptr;
  ErrorInfo* error = nullptr;
  DbError result = driver.DbFetchTableParameters(connection.server(), procedure.get(), &count, &list, &error);
  if (result != 0) {
    driver.DbFreeParametersList(count, list);
    failWith(exitRequestFailed, "DbFetchTableParameters (\"" + invocation.arguments[0] + "\")", driver,
             result, error, Request::procedure);
  }
  report.beginTable("parameters", "Parameters",
                    {"number", "name", "text", "value_type", "type_name", "size", "precision",
                     "may_have_no_value", "has_default"});
  for (std::uint32_t i = 0; list && i < count; ++i) {
    const ParameterInfo* p = list[i];
    if (!p) continue;
    // The value type appears twice, as its code and as its name. For the default only its presence
    // is reported, not its value.
    report.addRow({number(i + 1), text(p->parameterName), text(p->parameterText), number(p->valueType),
                   Cell(valueTypeName(p->valueType)), number(p->valueSize), number(p->precision),
                   Cell(p->mayHaveNoValue != 0), Cell(p->defaultValue != nullptr)});
  }
  driver.DbFreeParametersList(count, list);
  return exitSuccess;
}

}  // namespace vldbtool
