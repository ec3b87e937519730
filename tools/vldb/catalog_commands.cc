// vldb tables and vldb describe: the catalog through a real logon.
//
// tables passes its flags into a TableListOptions unchanged (their meaning
// belongs to the legacy driver) and shows each TableInfo of the list, which
// it asks for with room enough for every name unless --capacity fixes it;
// describe shows one TableInfo from DbFetchTableInfoEx (with the description
// the table list gives it) and the FieldInfo records of DbFetchTableFields.
// Every record goes back through the driver's matching free export.

#include <vldb/records.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "driver_session.h"
#include "support/wide_string.h"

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

}  // namespace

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

namespace {

Cell text(const char16_t* value) { return value ? Cell(utf8(value)) : Cell(); }

std::string qualifiers(const TableInfo& table) {
  std::string joined;
  for (std::uint32_t i = 0; table.qualifiers && i < table.nQualifiers; ++i)
    joined += (i ? "." : "") + utf8(table.qualifiers[i]);
  return joined;
}

// What capacity 0 stands for in TableListOptions.
constexpr std::uint32_t kDriverDefaultCapacity = 5000;

// One table list of the driver, given back through DbFreeTableList when the
// next one is fetched and at the end (also after a failed fetch, which may
// leave the entries made so far).
class TableList {
 public:
  explicit TableList(const DriverExports& driver) : driver_(driver) {}
  ~TableList() { release(); }
  TableList(const TableList&) = delete;
  TableList& operator=(const TableList&) = delete;

  // DbFetchTableList with `options`; when `capacity` is empty, the capacity
  // grows until the list comes back with room to spare, so that no name is
  // left out. `full` tells whether the last list filled its capacity (there
  // may be more names than it holds).
  DbError fetch(vldb::ServerHandle* server, TableListOptions options,
                std::optional<std::uint32_t> capacity, std::int16_t probe, ErrorInfo*& error) {
    std::uint32_t asked = capacity ? *capacity : kDriverDefaultCapacity;
    for (;;) {
      release();
      options.capacity = asked;
      DbError result = driver_.DbFetchTableList(server, &options, 0, probe, &items_, &count_, &error);
      if (result != 0 || probe) return result;
      std::uint32_t room = asked == 0 ? kDriverDefaultCapacity : asked;
      full_ = count_ >= room;
      if (!full_ || capacity || room == UINT32_MAX) return 0;
      asked = room > UINT32_MAX / 4 ? UINT32_MAX : room * 4;
    }
  }

  std::uint32_t count() const { return items_ ? count_ : 0; }
  const TableInfo* operator[](std::uint32_t i) const { return items_[i]; }
  bool full() const { return full_; }

 private:
  void release() {
    if (items_ || count_) driver_.DbFreeTableList(&count_, items_);
    items_ = nullptr;
    count_ = 0;
    full_ = false;
  }

  const DriverExports& driver_;
  TableInfo** items_ = nullptr;
  std::uint32_t count_ = 0;
  bool full_ = false;
};

bool sameText(const char16_t* a, const char16_t* b) {
  return a && b && vldb::wideView(a) == vldb::wideView(b);
}

// The description the table list gives the table: DbFetchTableInfoEx does
// not carry one, the list does. Null when the list cannot be had or does not
// hold the table.
Cell listedDescription(const DriverExports& driver, const Connection& connection,
                       const TableInfo& table, const std::u16string& typedName) {
  if (!driver.has("DbFetchTableList") || !driver.has("DbFreeTableList")) return Cell();
  TableListOptions options{};
  options.size = sizeof(TableListOptions);
  TableList list(driver);
  ErrorInfo* error = nullptr;
  DbError result = list.fetch(connection.server(), options, std::nullopt, 0, error);
  if (error) driver.DbFreeErrorInfo(error);
  if (result != 0) return Cell();
  for (int pass = 0; pass < 2; ++pass)
    for (std::uint32_t i = 0; i < list.count(); ++i) {
      const TableInfo* entry = list[i];
      if (!entry) continue;
      const char16_t* wanted = pass == 0 ? table.qualifiedName : typedName.c_str();
      if (sameText(entry->qualifiedName, wanted)) return text(entry->description);
    }
  return Cell();
}

// legacyFieldValue in words, as the SQLite legacy driver sets it.
std::string sqliteFieldFlags(std::int32_t value) {
  static const std::pair<std::int32_t, const char*> kFlags[] = {
      {0x01, "primary key"}, {0x02, "not null"}, {0x04, "widened"}};
  std::string words;
  for (const auto& [bit, word] : kFlags)
    if (value & bit) words += (words.empty() ? "" : ", ") + std::string(word);
  for (int bit = 3; bit < 32; ++bit) {
    std::uint32_t mask = std::uint32_t{1} << bit;
    if (!(static_cast<std::uint32_t>(value) & mask)) continue;
    char other[16];
    std::snprintf(other, sizeof other, "0x%X", static_cast<unsigned>(mask));
    words += (words.empty() ? "" : ", ") + std::string(other);
  }
  return words;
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
  std::optional<std::uint32_t> fixedCapacity;
  if (invocation.has("capacity"))
    fixedCapacity = static_cast<std::uint32_t>(invocation.numbers("capacity", {0})[0]);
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

  TableList list(driver);
  ErrorInfo* error = nullptr;
  DbError result = list.fetch(connection.server(), options, fixedCapacity, probe, error);
  if (result != 0)
    failWith(exitRequestFailed, "DbFetchTableList", driver, result, error, Request::tableList);
  if (probe) {
    report.beginValues("probe", "Table list probe");
    report.set("DbFetchTableList", std::string("0 (the driver can list tables)"));
    return exitSuccess;
  }
  if (list.full())
    warn("the table list is full: it holds " + std::to_string(list.count()) +
         " entries, as many as " +
         (fixedCapacity ? "--capacity " + std::to_string(*fixedCapacity) + " asks for"
                        : std::string("the driver can hand out")) +
         ", and there may be more");
  report.beginTable("tables", "Tables",
                    {"name", "qualified_name", "qualifiers", "type", "description"});
  for (std::uint32_t i = 0; i < list.count(); ++i) {
    const TableInfo* table = list[i];
    if (!table) continue;
    report.addRow({text(table->tableName), text(table->qualifiedName), Cell(qualifiers(*table)),
                   Cell(typeName(table->tableType)), text(table->description)});
  }
  return exitSuccess;
}

ExitStatus runDescribe(const Invocation& invocation, DriverExports& driver, Report& report) {
  driver.require({"DbFetchTableInfoEx", "DbFreeTableInfo", "DbFetchTableFields", "DbFreeFieldList"});
  std::u16string language = wide(invocation.global.language);
  std::u16string name = wide(invocation.arguments[0]);
  DriverSession session(driver, language);
  Connection connection(driver, invocation.global, language);

  bool procedure = invocation.has("procedure");
  Request request = procedure ? Request::procedure : Request::table;
  TableInfoOptions options{};
  options.size = sizeof(TableInfoOptions);
  options.kind = TableType_StoredProcedure;
  TableInfo* table = nullptr;
  ErrorInfo* error = nullptr;
  DbError result = driver.DbFetchTableInfoEx(connection.server(), name.c_str(),
                                             procedure ? &options : nullptr, &table, &error);
  if (result != 0) {
    driver.DbFreeTableInfo(table);  // the record stays the host's even on failure
    failWith(exitRequestFailed, "DbFetchTableInfoEx (\"" + invocation.arguments[0] + "\")", driver,
             result, error, request);
  }
  report.beginValues("table", "Table");
  report.set("name", text(table->tableName));
  report.set("qualified_name", text(table->qualifiedName));
  report.set("qualifiers", qualifiers(*table));
  report.set("type", typeName(table->tableType));
  report.set("description", table->description ? text(table->description)
                                               : listedDescription(driver, connection, *table, name));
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
             result, error, procedure ? Request::procedure : Request::fields);
  }
  report.beginTable("fields", "Fields",
                    {"number", "name", "value_type", "type_name", "size", "declared_type",
                     "legacy_value", "flags"});
  for (std::uint32_t i = 0; fields && i < count; ++i) {
    const FieldInfo* field = fields[i];
    if (!field) continue;
    report.addRow({Cell(static_cast<std::int64_t>(i + 1)), text(field->fieldName),
                   Cell(static_cast<std::int64_t>(field->valueType)),
                   Cell(valueTypeName(field->valueType)),
                   Cell(static_cast<std::int64_t>(field->valueSize)), text(field->legacyFieldText),
                   Cell(static_cast<std::int64_t>(field->legacyFieldValue)),
                   session.overSqlite() ? Cell(sqliteFieldFlags(field->legacyFieldValue)) : Cell()});
  }
  driver.DbFreeFieldList(count, fields);
  driver.DbFreeTableInfo(table);
  return exitSuccess;
}

}  // namespace vldbtool
