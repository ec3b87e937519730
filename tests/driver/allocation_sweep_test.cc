// The failure sweeps (driver/allocation_sweep.h) over the exports of the
// driver's lifecycle, connections and catalog: every allocation failing in
// turn, each success compared with a run in which nothing failed (every run
// answers 10 or exactly that result, leaks nothing and leaves the driver
// and the host's records usable), and every legacy call of the call
// failing in turn with each failure code the driver tells apart, after
// which everything handed out is given back and every file closed. The
// allocation sweeps of the procedure parameters, foreign keys and server
// functions are in their own tests.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "driver/catalog_fixture.h"
#include "driver/field_binding.h"
#include "driver/query_fixture.h"
#include "driver/record_reading.h"
#include "driver/server_handle.h"
#include "driver/table_info.h"
#include "driver/table_list.h"
#include "model/db_value.h"
#include "model/host_records.h"
#include "model/property_collection.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

// A host's logon record of string values, in host memory.
LogonInfo* hostLogon(std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
  auto* info = hostAllocArray<LogonInfo>(1);
  info->size = sizeof(LogonInfo);
  info->logonProperties = createPropertyCollection();
  for (const auto& [name, text] : values) {
    DbProperty property;
    constructProperty(&property);
    property.name = const_cast<char16_t*>(name);
    property.valueType = stringValue;
    setStringValue(&property, text);
    addCopy(info->logonProperties, &property);
    property.name = nullptr;
    destroyValue(property.value);
  }
  return info;
}

std::string entries(const LogonInfo* info) {
  std::string result;
  if (info == nullptr || info->logonProperties == nullptr) return "(none)";
  const PropertyCollection* collection = info->logonProperties;
  for (std::uint32_t i = 0; i < collection->count; ++i) {
    const DbProperty* p = collection->properties[i];
    result += text(p->name) + "=" + utf8FromWide(valueAsText(*p)) + ";";
  }
  return result;
}

class AllocationSweepTest : public CatalogTest {
 protected:
  AllocationSweepTest() {
    addTable("dbo.t", 1, "t");
    legacy.tables.push_back({"dbo.t", 1, {{"a", 4, 4}, {"b", 11, 5}}, "t"});
    legacy.tableRecords["dbo.t"] = {"t", "a table", "dbo.t", 1, {"dbo"}};
    legacy.tableRecords["dbo.Proc(p;1)"] = {"Proc(p;1)", std::nullopt, "dbo.Proc(p;1)", 2, {"dbo"}};
    legacy.listedNames = {{"dbo.t", "T", 1}, {"dbo.Proc(p;1)", std::nullopt, 2}};
  }
  ~AllocationSweepTest() override {
    for (LogonInfo* info : made) freeLogonInfo(info);
  }

  LogonInfo* logonRecord() {
    made.push_back(hostLogon({{u"Server", u"srv"}, {u"Database", u"db"}, {u"User ID", u"me"},
                              {u"Password", u"secret"}}));
    return made.back();
  }

  // The sweep of `call`, each success compared with the run before the
  // sweep in which nothing failed. `call` answers the export's result;
  // `describe` (with the failures off) puts what it handed out in words and
  // gives it back.
  void sweep(const std::function<DbError()>& call, const std::function<std::string(DbError)>& describe) {
    server();
    DbError unfailed;
    std::string expected;
    {
      UncountedAllocations test;
      unfailed = asExport(error, call);
      ASSERT_EQ(unfailed, 0);
      expected = describe(unfailed);
    }
    everyAllocationFailing(call, [&](DbError answer) {
      std::string got = describe(answer);
      if (answer == 0) {
        EXPECT_EQ(got, expected);
      }
    });
    everyLegacyCallFailing(call, [&](DbError answer) {
      std::string got = describe(answer);
      if (answer == 0) {
        EXPECT_EQ(got, expected) << "a success with another result";
      }
    });
    // "Not supported" from an optional call (join options, a free) means
    // that the driver goes on without it, so a success may say less.
    testing::everyLegacyCallFailing(legacy, error, call, [&](DbError answer) { describe(answer); },
                                    {OLD_DB::physDbNotSupported});
  }

  std::vector<LogonInfo*> made;
};

TEST_F(AllocationSweepTest, DriverLifecycleAndDriverQuestions) {
  // A second initialisation and its termination, on the fixture's driver.
  sweep([&] {
          DbInitInfo info{0, 0, 0};
          const DbError initialized = driver->initialize(&info, u"de-DE", &error);
          freeErrorInfo(error);
          error = nullptr;
          const DbError terminated = driver->terminate(u"de-DE", &error);
          return initialized != 0 ? initialized : terminated;
        },
        [](DbError) { return std::string(); });

  char16_t* type = nullptr;
  sweep([&] { return driver->fetchDatabaseType(u"fr-FR", &type, &error); },
        [&](DbError) {
          std::string said = text(type);
          hostFree(type);
          type = nullptr;
          return said;
        });

  std::int32_t value = -1;
  for (std::int32_t infoType : {16, 17, 18}) {
    SCOPED_TRACE(infoType);
    sweep([&] { return driver->getInfo(server(), infoType, &value, &error); },
          [&](DbError) { return std::to_string(value); });
  }
}

TEST_F(AllocationSweepTest, Connections) {
  // A new connection, and a logon again on one.
  LogonInfo* logon = logonRecord();
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "again on a connection" : "a new connection");
    ServerHandle* handle = nullptr;
    LogonInfo* returned = nullptr;
    if (again) {
      ASSERT_EQ(logonServer(*driver, logon, &returned, nullptr, u"en-US", &handle, &error), 0);
      releaseLogonInfo(std::exchange(returned, nullptr));
    }
    sweep([&] { return logonServer(*driver, logon, &returned, nullptr, u"en-US", &handle, &error); },
          [&](DbError answer) {
            std::string said = entries(returned) + (handle ? " connected" : " no connection");
            if (answer != 0) said = "failed";
            releaseLogonInfo(returned);
            returned = nullptr;
            // A new connection that ran short of memory after its logon
            // stays open in the handle, for the host to log off.
            if (!again && handle != nullptr) {
              said += answer == 0 ? "" : " (kept)";
              logoffServer(*driver, handle);
              handle = nullptr;
            }
            // A failed logon again on a connection ends the handle; the
            // next run has one again.
            if (again && handle == nullptr) {
              EXPECT_EQ(logonServer(*driver, logon, &returned, nullptr, u"en-US", &handle, &error), 0);
              releaseLogonInfo(std::exchange(returned, nullptr));
            }
            return said;
          });
    logoffServer(*driver, handle);
  }

  // Logging off answers 0 whatever runs short; each run has a connection
  // of its own, made after the run before it.
  ServerHandle* connection = nullptr;
  const auto connect = [&] {
    LogonInfo* returned = nullptr;
    ASSERT_EQ(logonServer(*driver, logon, &returned, nullptr, u"en-US", &connection, &error), 0);
    releaseLogonInfo(returned);
  };
  connect();
  sweep([&] { return logoffServer(*driver, std::exchange(connection, nullptr)); },
        [&](DbError) {
          connect();
          return std::string();
        });
  logoffServer(*driver, connection);

  char16_t* name = nullptr;
  sweep([&] { return fetchServerName(*driver, server(), &name); },
        [&](DbError) {
          std::string said = text(name);
          hostFree(name);
          name = nullptr;
          return said;
        });

  std::int16_t matches = -1;
  LogonOptions options{sizeof(LogonOptions), 1, 0};
  LogonInfo* other = logonRecord();
  sweep([&] { return matchLogonInfo(*driver, logon, other, &options, &matches); },
        [&](DbError) { return std::to_string(matches); });
}

TEST_F(AllocationSweepTest, Catalog) {
  TableListOptions options{sizeof(TableListOptions), {}, 4, nullptr, nullptr, 0, 0, 0, 0};
  TableInfo** list = nullptr;
  std::uint32_t count = 0;
  sweep([&] { return fetchTableList(*driver, server(), &options, 0, &list, &count, &error); },
        [&](DbError) {
          std::string said;
          // A list that ran short keeps the entries made so far, for the
          // host to give back with the list.
          for (std::uint32_t i = 0; list && i < count; ++i) {
            if (list[i] == nullptr) continue;
            TableView view = viewOf(*list[i]);
            said += view.qualifiedName + "/" + view.tableName + "/" + view.description + ";";
          }
          freeTableList(&count, list);
          list = nullptr;
          count = 0;
          // The connection keeps its list arrays for the next list; they
          // go, so that every run starts without them.
          (void)server()->takeTableListArrays();
          return said;
        });

  TableInfo* table = nullptr;
  for (const char16_t* name : {u"dbo.t", u"dbo.Proc(p;1)"}) {
    SCOPED_TRACE(text(name));
    TableInfoOptions infoOptions{sizeof(TableInfoOptions), 0, 0, 0, 0};
    for (const TableInfoOptions* given : {static_cast<const TableInfoOptions*>(nullptr),
                                          static_cast<const TableInfoOptions*>(&infoOptions)}) {
      sweep([&] { return fetchTableInfo(*driver, server(), name, given, &table, &error); },
            [&](DbError) {
              std::string said = table ? viewOf(*table).qualifiedName + "/" +
                                             std::to_string(viewOf(*table).tableType)
                                       : "(none)";
              freeTableInfo(table);
              table = nullptr;
              return said;
            });
    }
  }

  ASSERT_EQ(fetchTableInfo(*driver, server(), u"dbo.t", nullptr, &table, &error), 0);
  std::uint32_t fieldCount = 0;
  FieldInfo** fields = nullptr;
  sweep([&] {
          return fetchTableFields(*driver, server(), table, 0, nullptr, nullptr, &fieldCount,
                                  &fields, &error);
        },
        [&](DbError) {
          std::string said;
          for (std::uint32_t i = 0; fields && i < fieldCount; ++i)
            if (fields[i] != nullptr) said += text(fields[i]->fieldName) + ":" + std::to_string(fields[i]->valueType) + ";";
          freeFieldList(fieldCount, fields);
          fields = nullptr;
          fieldCount = 0;
          return said;
        });
  freeTableInfo(table);
}

}  // namespace
}  // namespace vldb::testing

namespace vldb::testing {
namespace {

std::string int32Bytes(std::int32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A host's whole report as one call: DbExecuteQuery, a binding per field
// (DbBindToField and DbBindToFieldEx with a buffer of its own), every record
// read with DbReadRecord and each value with DbReadFieldValue, then
// DbFreeFieldBinding and DbCloseRowset. The first answer other than 0 (and
// the 500 that ends the records) is the call's.
class QuerySweepTest : public QueryTest {
 protected:
  QuerySweepTest() {
    legacy.rows["dbo.T"] = {{int32Bytes(1), std::string("one")},
                            {int32Bytes(2), std::nullopt},
                            {int32Bytes(3), std::string("three")}};
  }

  // One export's call as its guard makes it: a std::bad_alloc is 10.
  template <class Body>
  static DbError guarded(Body body) {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      return DbError_OutOfMemory;
    }
  }

  DbError report() {
    std::vector<FieldBinding*> bindings;
    {
      UncountedAllocations host;
      rows.clear();
      bindings.reserve(fields.size());
      prepare();
    }
    DbError answer = guarded([&] { return execute(); });
    if (answer != 0) {
      close();
      return answer;
    }
    alignas(8) unsigned char attached[64] = {};
    for (std::uint32_t position = 1; answer == 0 && position <= fields.size(); ++position) {
      FieldBindRequest bind{};
      bind.size = sizeof bind;
      bind.kind = FieldBind_ByPosition;
      bind.position = position;
      FieldBinding* binding = nullptr;
      if (position == 1) {
        bind.buffer = attached;
        bind.bufferSize = sizeof attached;
        bind.valueType = int32sValue;
        std::int16_t usingClient = 0;
        answer = guarded([&] { return bindToFieldEx(rowset, &bind, &usingClient, &binding); });
      } else {
        answer = guarded([&] { return bindToField(rowset, &bind, &binding); });
      }
      if (binding != nullptr) bindings.push_back(binding);
    }
    while (answer == 0) {
      const DbError read = guarded([&] { return readRecord(rowset, 0, nullptr, &error); });
      forgetError();
      if (read == 500) break;
      if (read != 0) {
        answer = read;
        break;
      }
      std::string row;
      for (FieldBinding* binding : bindings) {
        alignas(8) char buffer[64];
        void* value = buffer;
        std::int16_t noValue = 0;
        std::uint32_t type = 0;
        std::int32_t ownership = -1;
        const DbError got = guarded([&] {
          return readFieldValue(rowset, binding, &value, sizeof buffer, &noValue, &type,
                                &ownership, &error);
        });
        forgetError();
        if (got != 0) {
          answer = got;
          break;
        }
        {
          UncountedAllocations words;
          row += noValue ? std::string("-") : type == stringValue
                                                  ? text(static_cast<char16_t*>(value))
                                                  : std::to_string(*static_cast<std::int32_t*>(value));
          row += ";";
        }
        if (ownership == ValueOwnership_Driver && value != buffer) hostFree(value);
      }
      UncountedAllocations words;
      rows.push_back(row);
    }
    for (FieldBinding* binding : bindings) freeFieldBinding(binding);
    guarded([&] {
      close();
      return DbError_Success;
    });
    return answer;
  }

  std::vector<std::string> rows;
};

TEST_F(QuerySweepTest, AReportRunsShortOfMemoryAndLosesLegacyCallsWithoutLosingAnything) {
  require(t, u"id");
  require(t, u"name", stringValue, 20);
  server();
  std::vector<std::string> expected;
  {
    UncountedAllocations test;
    ASSERT_EQ(asExport(error, [&] { return report(); }), 0);
    expected = rows;
    ASSERT_EQ(expected, (std::vector<std::string>{"1;one;", "2;-;", "3;three;"}));
  }
  const auto check = [&](DbError answer) {
    if (answer == 0) {
      EXPECT_EQ(rows, expected);
    }
  };
  everyAllocationFailing([&] { return report(); }, check);
  everyLegacyCallFailing([&] { return report(); }, check);
}

}  // namespace
}  // namespace vldb::testing
