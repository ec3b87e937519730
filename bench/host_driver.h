// An installed driver (over a legacy driver) as a host loads it, for the
// benchmarks that call its exports: loaded and initialised once for the
// whole run, with logon and logoff; and the report the query benchmarks read
// end to end through it.

#ifndef VLDB_BENCH_HOST_DRIVER_H_
#define VLDB_BENCH_HOST_DRIVER_H_

#include <benchmark/benchmark.h>
#include <vldb/exports.h>
#include <vldb/records.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host_logon.h"
#include "platform/platform.h"

namespace vldb::bench {

class HostDriver {
 public:
  explicit HostDriver(const char* path) : module_(vldb::platform::loadLibrary(path)) {
    if (module_ == nullptr) return;
    DbInitInfo init{0, 0, 0};
    ErrorInfo* error = nullptr;
    ok_ = get<DbInitializeProc>("DbInitialize")(&init, u"", &error) == 0;
    char16_t* type = nullptr;
    ok_ = ok_ && get<DbFetchDatabaseTypeProc>("DbFetchDatabaseType")(u"en-US", &type, &error) == 0;
    if (ok_) get<DbFreeStringProc>("DbFreeString")(type);
  }
  bool ok() const { return ok_; }

  template <class Proc>
  Proc get(const char* name) const {
    return reinterpret_cast<Proc>(vldb::platform::findSymbol(module_, name));
  }

  // A connection to the database file `path`; null when the logon fails.
  vldb::ServerHandle* logOn(const std::string& path) {
    vldb::sqlite::testing::HostLogon logon;
    logon.add(u"Server", path);
    logon.add(u"User ID", "reporter");
    return logOn(logon);
  }
  // A connection with the logon values of `logon`; null when it fails.
  vldb::ServerHandle* logOn(vldb::sqlite::testing::HostLogon& logon) {
    LogonInfo* returned = nullptr;
    vldb::ServerHandle* server = nullptr;
    ErrorInfo* error = nullptr;
    DbError result = get<DbLogonServerProc>("DbLogonServer")(logon.info(), &returned, nullptr, 0,
                                                             u"en-US", &server, &error);
    get<DbFreeLogonInfoProc>("DbFreeLogonInfo")(returned);
    return result == 0 ? server : nullptr;
  }
  void logOff(vldb::ServerHandle* server) {
    get<DbLogoffServerProc>("DbLogoffServer")(server, nullptr);
  }

 private:
  vldb::platform::ModuleHandle module_;
  bool ok_ = false;
};

// The report every query benchmark's driver run asks for: the ten columns of
// the benchmark table `qualifiedName` (four integers, three floating values,
// three texts of up to 20 characters) as the host knows them from the
// table's description. Built in place (it points into itself).
struct TenColumnReport {
  explicit TenColumnReport(std::u16string qualifiedName) : name(std::move(qualifiedName)) {
    table.size = sizeof table;
    table.tableName = name.data();
    table.qualifiedName = name.data();
    table.tableType = TableType_Table;
    table.alias = alias.data();
    const char16_t* names[] = {u"i0", u"i1", u"i2", u"i3", u"r0",
                               u"r1", u"r2", u"t0", u"t1", u"t2"};
    fieldNames.assign(names, names + 10);
    for (int k = 0; k < 10; ++k) {
      fields[k].size = sizeof(FieldInfo);
      fields[k].table = &table;
      fields[k].fieldKind = FieldKind_Database;
      fields[k].fieldName = fieldNames[k].data();
      fields[k].valueType = k < 4 ? int64sValue : k < 7 ? numberValue : stringValue;
      fields[k].valueSize = k < 7 ? 8 : 2 * 21;
      required[k] = &fields[k];
    }
    request.size = sizeof request;
    request.nTables = 1;
    request.tables = tables;
    request.nRequiredFields = 10;
    request.requiredFields = required;
    options.size = sizeof options;
  }
  TenColumnReport(const TenColumnReport&) = delete;
  TenColumnReport& operator=(const TenColumnReport&) = delete;

  std::u16string alias = u"T", name;
  TableInfo table{};
  std::vector<std::u16string> fieldNames;
  FieldInfo fields[10]{};
  FieldInfo* required[10]{};
  TableInfo* tables[1] = {&table};
  QueryRequest request{};
  QueryOptions options{};
};

// The exports a report's run calls, bound once, as a host binds them.
struct ReportReader {
  explicit ReportReader(const HostDriver& driver)
      : execute(driver.get<DbExecuteQueryProc>("DbExecuteQuery")),
        bindField(driver.get<DbBindToFieldExProc>("DbBindToFieldEx")),
        readRecord(driver.get<DbReadRecordProc>("DbReadRecord")),
        readValue(driver.get<DbReadFieldValueProc>("DbReadFieldValue")),
        freeBinding(driver.get<DbFreeFieldBindingProc>("DbFreeFieldBinding")),
        closeRowset(driver.get<DbCloseRowsetProc>("DbCloseRowset")) {}

  // The report executed on `server`; null when the query fails.
  vldb::RowsetHandle* executeReport(vldb::ServerHandle* server, TenColumnReport& report) const {
    vldb::RowsetHandle* rowset = nullptr;
    ErrorInfo* error = nullptr;
    if (execute(server, 2, &report.request, &report.options, 0, 0, &rowset, 0, &error) != 0) {
      return nullptr;
    }
    return rowset;
  }

  // The whole report, end to end: executed, its ten fields bound, every
  // value of every record read, bindings and rowset given back. The number
  // of records read; -1 when the query fails.
  std::int64_t readReport(vldb::ServerHandle* server, TenColumnReport& report) const {
    vldb::RowsetHandle* rowset = executeReport(server, report);
    if (rowset == nullptr) return -1;
    ErrorInfo* error = nullptr;
    std::vector<vldb::FieldBinding*> bindings(10);
    for (uint32_t k = 0; k < 10; ++k) {
      FieldBindRequest bind{};
      bind.size = sizeof bind;
      bind.kind = FieldBind_ByPosition;
      bind.position = k + 1;
      int16_t client = 0;
      bindField(rowset, &bind, &client, &bindings[k], &error);
    }
    std::int64_t rows = 0;
    alignas(8) char buffer[128];
    while (readRecord(rowset, 0, 0, nullptr, &error) == 0) {
      for (vldb::FieldBinding* binding : bindings) {
        void* value = buffer;
        int16_t noValue = 0;
        uint32_t type = 0;
        int32_t ownership = 0;
        readValue(rowset, binding, 0, 0, &value, sizeof buffer, &noValue, &type, &ownership,
                  &error);
        benchmark::DoNotOptimize(buffer);
      }
      ++rows;
    }
    for (vldb::FieldBinding* binding : bindings) freeBinding(binding);
    closeRowset(rowset, 0);
    return rows;
  }

  DbExecuteQueryProc execute;
  DbBindToFieldExProc bindField;
  DbReadRecordProc readRecord;
  DbReadFieldValueProc readValue;
  DbFreeFieldBindingProc freeBinding;
  DbCloseRowsetProc closeRowset;
};

}  // namespace vldb::bench

#endif  // VLDB_BENCH_HOST_DRIVER_H_
