// vldb tables and vldb describe: the catalog through a real logon.
//
// tables passes its flags into a TableListOptions unchanged (their meaning
// belongs to the legacy driver) and shows each TableInfo of the list;
// describe shows one TableInfo from DbFetchTableInfoEx and the FieldInfo
// records of DbFetchTableFields. Every record goes back through the
// driver's matching free export.

#include <vldb/records.h>

#include "commands.h"
#include "driver_session.h"

namespace vldbtool {
namespace {

std::string typeName(std::int32_t tableType) {
  switch (tableType) {
    case TableType_Table: return "table";
    case TableType_View: return "view";
    case TableType_StoredProcedure: return "stored procedure";
    case TableType_Unknown: return "unknown";
    default: return "type " + std::to_string(tableType);
  }
}

std::string valueTypeName(std::uint32_t valueType) {
  switch (valueType) {
    case int8sValue: return "int8s";
    case int8uValue: return "int8u";
    case int16sValue: return "int16s";
    case int16uValue: return "int16u";
    case int32sValue: return "int32s";
    case int32uValue: return "int32u";
    case numberValue: return "number";
    case currencyValue: return "currency";
    case booleanValue: return "boolean";
    case dateValue: return "date";
    case timeValue: return "time";
    case stringValue: return "string";
    case memoValue: return "memo";
    case blobValue: return "blob";
    case dateTimeValue: return "dateTime";
    case decimalValue: return "decimal";
    case int64sValue: return "int64s";
    case int64uValue: return "int64u";
    case opaqueValue: return "opaque";
    case interfaceValue: return "interface";
    case passThroughValue: return "passThrough";
    case notSetValue: return "notSet";
    default: return "type " + std::to_string(valueType);
  }
}

Cell text(const char16_t* value) { return value ? Cell(utf8(value)) : Cell(); }

std::string qualifiers(const TableInfo& table) {
  std::string joined;
  for (std::uint32_t i = 0; table.qualifiers && i < table.nQualifiers; ++i)
    joined += (i ? "." : "") + utf8(table.qualifiers[i]);
  return joined;
}

}  // namespace

ExitStatus runTables(const Invocation& invocation, DriverExports& driver, Report& report) {
  driver.require({"DbFetchTableList", "DbFreeTableList"});
  // Checked before the logon: a wrong flag should not cost a connection.
  TableListOptions options{};
  options.size = sizeof(TableListOptions);
  // The parser has checked the numbers: each fits its member.
  if (invocation.has("selection")) {
    auto values = invocation.numbers("selection");
    for (int i = 0; i < 6; ++i) options.selectionValues[i] = static_cast<std::int16_t>(values[i]);
  }
  options.capacity = static_cast<std::uint32_t>(invocation.numbers("capacity", {0})[0]);
  std::u16string text1 = wide(invocation.value("selection-text"));
  std::u16string text2 = wide(invocation.value("second-selection-text"));
  options.selectionText1 = invocation.has("selection-text") ? &text1[0] : nullptr;
  options.selectionText2 = invocation.has("second-selection-text") ? &text2[0] : nullptr;
  if (invocation.has("pass-on")) {
    auto values = invocation.numbers("pass-on");
    options.hostValue1 = static_cast<std::int16_t>(values[0]);
    options.hostValue2 = static_cast<std::int16_t>(values[1]);
  }
  std::int16_t probe = invocation.has("probe") ? 1 : 0;

  std::u16string language = wide(invocation.global.language);
  DriverSession session(driver, language);
  Connection connection(driver, invocation.global, language);

  TableInfo** list = nullptr;
  std::uint32_t count = 0;
  ErrorInfo* error = nullptr;
  DbError result =
      driver.DbFetchTableList(connection.server(), &options, 0, probe, &list, &count, &error);
  if (result != 0) {
    driver.DbFreeTableList(&count, list);
    failWith(exitRequestFailed, "DbFetchTableList", driver, result, error);
  }
  if (probe) {
    report.beginValues("probe", "Table list probe");
    report.set("DbFetchTableList", std::string("0 (the driver can list tables)"));
    return exitSuccess;
  }
  report.beginTable("tables", "Tables",
                    {"name", "qualified_name", "qualifiers", "type", "description"});
  for (std::uint32_t i = 0; list && i < count; ++i) {
    const TableInfo* table = list[i];
    if (!table) continue;
    report.addRow({text(table->tableName), text(table->qualifiedName), Cell(qualifiers(*table)),
                   Cell(typeName(table->tableType)), text(table->description)});
  }
  driver.DbFreeTableList(&count, list);
  return exitSuccess;
}

ExitStatus runDescribe(const Invocation& invocation, DriverExports& driver, Report& report) {
  driver.require({"DbFetchTableInfoEx", "DbFreeTableInfo", "DbFetchTableFields", "DbFreeFieldList"});
  std::u16string language = wide(invocation.global.language);
  std::u16string name = wide(invocation.arguments[0]);
  DriverSession session(driver, language);
  Connection connection(driver, invocation.global, language);

  TableInfoOptions options{};
  options.size = sizeof(TableInfoOptions);
  options.kind = TableType_StoredProcedure;
  TableInfo* table = nullptr;
  ErrorInfo* error = nullptr;
  DbError result = driver.DbFetchTableInfoEx(connection.server(), name.c_str(),
                                             invocation.has("procedure") ? &options : nullptr,
                                             &table, &error);
  if (result != 0) {
    driver.DbFreeTableInfo(table);  // the record stays the host's even on failure
    failWith(exitRequestFailed, "DbFetchTableInfoEx (\"" + invocation.arguments[0] + "\")", driver,
             result, error);
  }
  report.beginValues("table", "Table");
  report.set("name", text(table->tableName));
  report.set("qualified_name", text(table->qualifiedName));
  report.set("qualifiers", qualifiers(*table));
  report.set("type", typeName(table->tableType));
  report.set("description", text(table->description));
  report.set("linkable", table->linkable != 0);

  std::uint32_t count = 0;
  FieldInfo** fields = nullptr;
  error = nullptr;
  result = driver.DbFetchTableFields(connection.server(), table, 0, nullptr, nullptr, &count, &fields,
                                     &error);
  if (result != 0) {
    driver.DbFreeFieldList(count, fields);
    driver.DbFreeTableInfo(table);
    failWith(exitRequestFailed, "DbFetchTableFields (\"" + invocation.arguments[0] + "\")", driver,
             result, error);
  }
  report.beginTable("fields", "Fields", {"number", "name", "value_type", "type_name", "size"});
  for (std::uint32_t i = 0; fields && i < count; ++i) {
    const FieldInfo* field = fields[i];
    if (!field) continue;
    report.addRow({Cell(static_cast<std::int64_t>(i + 1)), text(field->fieldName),
                   Cell(static_cast<std::int64_t>(field->valueType)),
                   Cell(valueTypeName(field->valueType)),
                   Cell(static_cast<std::int64_t>(field->valueSize))});
  }
  driver.DbFreeFieldList(count, fields);
  driver.DbFreeTableInfo(table);
  return exitSuccess;
}

}  // namespace vldbtool
