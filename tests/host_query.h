// A fixture for test programs that run reports through a driver loaded as a
// host loads it (host_library.h): the driver initialised and logged on, a
// query request built from host records, DbExecuteQuery, the fields bound by
// position and every record read with DbReadRecord and DbReadFieldValue,
// each value written as text the way the database's own answer is compared.
// The program names the driver's file in HOST_DRIVER_PATH before it
// includes this header.

#ifndef VLDB_TESTS_HOST_QUERY_H_
#define VLDB_TESTS_HOST_QUERY_H_

#include <gtest/gtest.h>
#include <vldb/exports.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host_library.h"
#include "legacy_values.h"
#include "platform/platform.h"
#include "query_host.h"

namespace vldb::testing {

class HostQueryTest : public ::testing::Test {
 protected:
  using Rows = std::vector<std::vector<std::string>>;

  // Initialises the driver and logs on with `logon`; UTF-8 on both sides.
  void logOn(const LogonInfo* logon) {
    ASSERT_TRUE(driver().loaded()) << HOST_DRIVER_PATH;
    DbInitInfo init{0, 0, 0};
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbInitialize)(&init, u"", &error), 0) << message(error);
    char16_t* type = nullptr;
    ASSERT_EQ(EXPORT(DbFetchDatabaseType)(u"vi-VN", &type, &error), 0) << message(error);
    EXPORT(DbFreeString)(type);
    LogonInfo* returned = nullptr;
    ASSERT_EQ(EXPORT(DbLogonServer)(logon, &returned, nullptr, 0, u"vi-VN", &server_, &error), 0)
        << message(error);
    EXPORT(DbFreeLogonInfo)(returned);
  }
  void TearDown() override {
    if (server_ != nullptr) EXPORT(DbLogoffServer)(server_, nullptr);
    ErrorInfo* error = nullptr;
    EXPECT_EQ(EXPORT(DbTerminate)(u"", &error), 0) << message(error);
  }

  QueryRequest request(std::vector<TableInfo*> tables, std::vector<FieldInfo*> fields) {
    tables_ = std::move(tables);
    fields_ = std::move(fields);
    QueryRequest r{};
    r.size = sizeof(QueryRequest);
    r.nTables = static_cast<uint32_t>(tables_.size());
    r.tables = tables_.data();
    r.nRequiredFields = static_cast<uint32_t>(fields_.size());
    r.requiredFields = fields_.data();
    return r;
  }
  void sortBy(QueryRequest& r, std::vector<std::pair<FieldInfo*, int32_t>> fields) {
    sorts_.clear();
    sortPointers_.clear();
    for (auto& f : fields) sorts_.push_back(SortField{sizeof(SortField), f.first, f.second, 0});
    for (SortField& s : sorts_) sortPointers_.push_back(&s);
    r.nSortFields = static_cast<uint32_t>(sortPointers_.size());
    r.sortFields = sortPointers_.data();
  }

  static std::int32_t int32At(const void* value, int at) {
    std::int32_t v;
    std::memcpy(&v, static_cast<const char*>(value) + at, 4);
    return v;
  }
  static std::int64_t int64At(const void* value) {
    std::int64_t v;
    std::memcpy(&v, value, 8);
    return v;
  }

  // A value in the host layout as the database's text of the same value:
  // integers, booleans 0/1, dates and date-times, texts, blobs in
  // upper-case hex; every other type as otherText gives it.
  std::string text(uint32_t type, void* value) {
    switch (type) {
      case int64sValue: return std::to_string(int64At(value));
      case int32sValue: return std::to_string(int32At(value, 0));
      case booleanValue: {
        std::int16_t v;
        std::memcpy(&v, value, 2);
        return std::to_string(v);
      }
      case dateValue: return legacy_sql::dateText(int32At(value, 0));
      case dateTimeValue: return legacy_sql::dateTimeText(int32At(value, 0), int32At(value, 4));
      case stringValue: case memoValue: return utf8(static_cast<char16_t*>(value));
      case blobValue: {
        auto block = static_cast<platform::GlobalHandle>(value);
        const std::size_t size = platform::globalSize(block);
        auto* bytes = static_cast<const unsigned char*>(size ? platform::globalLock(block) : nullptr);
        std::string out;
        for (std::size_t k = 0; k < size; ++k) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02X", bytes[k]);
          out += hex;
        }
        if (size) platform::globalUnlock(block);
        return out;
      }
      default: return otherText(type, value);
    }
  }
  // The text of a value of a type text() leaves to the database's test.
  virtual std::string otherText(uint32_t type, void*) {
    return "<type " + std::to_string(type) + ">";
  }

  // Runs the request and reads every record; each row holds the required
  // fields in request order.
  struct Run {
    DbError executed = 0;
    DbError ended = 500;
    std::string message;
    Rows rows;
  };
  Run run(QueryRequest& r, QueryOptions* options = nullptr, int stopAfter = -1,
          std::function<void(RowsetHandle*)> meanwhile = nullptr) {
    QueryOptions none{};
    none.size = sizeof none;
    Run out;
    RowsetHandle* rowset = nullptr;
    ErrorInfo* error = nullptr;
    out.executed = EXPORT(DbExecuteQuery)(server_, 2, &r, options ? options : &none, 0, 0, &rowset, 0, &error);
    if (out.executed != 0) {
      out.message = message(error);
      EXPORT(DbFreeErrorInfo)(error);
      return out;
    }
    readAll(rowset, r.nRequiredFields, &out, stopAfter, meanwhile);
    EXPORT(DbCloseRowset)(rowset, 0);
    return out;
  }

  // Reads every record of `rowset`, `meanwhile` called before the record
  // numbered `stopAfter`.
  void readAll(RowsetHandle* rowset, uint32_t fields, Run* out, int stopAfter = -1,
               std::function<void(RowsetHandle*)> meanwhile = nullptr) {
    std::vector<FieldBinding*> bindings;
    for (uint32_t k = 0; k < fields; ++k) {
      FieldBindRequest bind{};
      bind.size = sizeof bind;
      bind.kind = FieldBind_ByPosition;
      bind.position = k + 1;
      int16_t client = 0;
      FieldBinding* binding = nullptr;
      ErrorInfo* error = nullptr;
      EXPECT_EQ(EXPORT(DbBindToFieldEx)(rowset, &bind, &client, &binding, &error), 0) << message(error);
      bindings.push_back(binding);
    }
    for (int n = 0;; ++n) {
      if (n == stopAfter && meanwhile) meanwhile(rowset);
      ErrorInfo* error = nullptr;
      out->ended = EXPORT(DbReadRecord)(rowset, 0, 0, nullptr, &error);
      if (out->ended != 0) {
        out->message = message(error);
        EXPORT(DbFreeErrorInfo)(error);
        break;
      }
      std::vector<std::string> row;
      for (FieldBinding* binding : bindings) {
        alignas(8) char buffer[512];
        void* value = buffer;
        int16_t noValue = 0;
        uint32_t type = 0;
        int32_t ownership = -1;
        EXPECT_EQ(EXPORT(DbReadFieldValue)(rowset, binding, 0, 0, &value, sizeof buffer, &noValue, &type,
                                           &ownership, &error), 0) << message(error);
        row.push_back(noValue != 0 || value == nullptr ? "<null>" : text(type, value));
        if (ownership == ValueOwnership_Driver && value != buffer && value != nullptr) {
          if (type == blobValue) EXPORT(DbFreeBlob)(value);
          else EXPORT(DbFreeFieldValue)(value);
        }
      }
      out->rows.push_back(row);
    }
    for (FieldBinding* binding : bindings) EXPORT(DbFreeFieldBinding)(binding);
  }

  QueryHost host_;
  ServerHandle* server_ = nullptr;
  std::vector<TableInfo*> tables_;
  std::vector<FieldInfo*> fields_;
  std::deque<SortField> sorts_;
  std::vector<SortField*> sortPointers_;
};

}  // namespace vldb::testing

#endif  // VLDB_TESTS_HOST_QUERY_H_
