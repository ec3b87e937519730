// Reading the records of a query from SQLite: each value of the current row
// handed to the shared record writer (legacy_driver/record_values.h) as a
// typed value, memo and blob values fetched from the row on request, lookup
// reading by a key value bound into the statement.

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "legacy_values.h"
#include "record_values.h"
#include "sqlite_driver.h"

namespace vldb::sqlite {
namespace {

class ValueWriter {
 public:
  ValueWriter(sqlite3_stmt* statement, const TextCodec& codec) : s_(statement), codec_(codec) {}

  // Writes `column`'s value at `base` + offset and its state; false with
  // `error` when the value does not fit.
  bool write(const QueryColumn& c, uint8_t* base, int16_t* states, std::string* error) {
    // One call into the statement per value; the value's own accessors
    // take no lock (the caller holds the connection's mutex, ReadLock).
    sqlite3_value* value = sqlite3_column_value(s_, c.column);
    legacy_driver::CellValue cell;
    switch (sqlite3_value_type(value)) {
      case SQLITE_INTEGER:
        cell.kind = legacy_driver::CellValue::integer;
        cell.integerValue = sqlite3_value_int64(value);
        break;
      case SQLITE_FLOAT:
        cell.kind = legacy_driver::CellValue::real;
        cell.realValue = sqlite3_value_double(value);
        break;
      case SQLITE_TEXT:
        cell.kind = legacy_driver::CellValue::text;
        cell.bytes = std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                      static_cast<std::size_t>(sqlite3_value_bytes(value)));
        break;
      case SQLITE_BLOB:
        // Memo and blob fields take only a reference: their bytes are
        // fetched on request.
        cell.kind = legacy_driver::CellValue::blob;
        break;
      default:
        break;
    }
    return legacy_driver::writeValue(c, cell, base, states, codec_, error);
  }

 private:
  sqlite3_stmt* s_;
  const TextCodec& codec_;
};

// Holds the connection's mutex while a row is written out, so that the
// column values read through sqlite3_value_* are protected, as SQLite asks.
class ReadLock {
 public:
  explicit ReadLock(sqlite3_stmt* statement) : mutex_(sqlite3_db_mutex(sqlite3_db_handle(statement))) {
    sqlite3_mutex_enter(mutex_);
  }
  ~ReadLock() { sqlite3_mutex_leave(mutex_); }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

}  // namespace

// Steps `query` once; the row is then current. Writes the computed values.
OLD_DB::PhysDbError SqliteDriver::nextRow(Query& query, PreQEReadInfo* readInfo, int16_t* found,
                                          char16_t* errorText) {
  const TextCodec& codec = codec_;
  if (query.finished) {
    query.hasRow = false;
    *found = 0;
    return codeSuccess;
  }
  const int result = sqlite3_step(query.statement);
  if (result == SQLITE_DONE) {
    query.hasRow = false;
    query.finished = true;
    *found = 0;
    return codeSuccess;
  }
  if (result != SQLITE_ROW) {
    query.hasRow = false;
    query.finished = true;
    sqlite3* db = sqlite3_db_handle(query.statement);
    std::string message = result == SQLITE_INTERRUPT ? std::string("the query was cancelled")
                                                     : std::string(sqlite3_errmsg(db));
    const OLD_DB::PhysDbError code = result == SQLITE_INTERRUPT
                                         ? codeFailed
                                         : legacyCodeForSqlite(result, sqlite3_system_errno(db));
    // An interrupted statement left running would interrupt the next one.
    sqlite3_reset(query.statement);
    return report(errorText, code, message);
  }
  query.hasRow = true;
  workCounters().rowsScanned.fetch_add(1, std::memory_order_relaxed);
  PreQEReadInfo* info = readInfo != nullptr ? readInfo : query.readInfo;
  if (!query.computedColumns.empty() && info != nullptr && info->computedValues != nullptr &&
      info->computedStates != nullptr) {
    ReadLock lock(query.statement);
    ValueWriter writer(query.statement, codec);
    std::string error;
    for (const QueryColumn& c : query.computedColumns) {
      if (!writer.write(c, info->computedValues, info->computedStates, &error)) {
        query.finished = true;
        return report(errorText, codeFailed, error);
      }
    }
  }
  *found = 1;
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::fillFile(Query& query, int file, const ReadBuffers& buffers,
                                           char16_t* errorText) {
  const TextCodec& codec = codec_;
  const std::vector<QueryColumn>& columns = query.fileColumns[file];
  ReadLock lock(query.statement);
  ValueWriter writer(query.statement, codec);
  std::string error;
  for (const QueryColumn& c : columns) {
    if (!writer.write(c, buffers.record, buffers.states, &error)) {
      query.finished = true;
      return report(errorText, codeFailed, error);
    }
  }
  return codeSuccess;
}

void SqliteDriver::bindKey(Query& query, legacy_sql::BoundValue value) {
  sqlite3_reset(query.statement);
  query.binds[query.lookupBind] = std::move(value);
  const legacy_sql::BoundValue& v = query.binds[query.lookupBind];
  const int n = query.lookupBind + 1;
  if (v.kind == legacy_sql::BoundValue::text) {
    sqlite3_bind_text(query.statement, n, v.textValue.data(), static_cast<int>(v.textValue.size()),
                      SQLITE_STATIC);
  } else if (v.kind == legacy_sql::BoundValue::real) {
    sqlite3_bind_double(query.statement, n, v.realValue);
  } else {
    sqlite3_bind_int64(query.statement, n, v.integerValue);
  }
}

OLD_DB::PhysDbError SqliteDriver::memoValue(Query& query, const QueryColumn& column, char** text,
                                            char16_t* errorText) {
  sqlite3_stmt* s = query.statement;
  if (sqlite3_column_type(s, column.column) == SQLITE_NULL) return codeSuccess;
  if (column.type == 13) {
    std::string utf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column.column)),
                     sqlite3_column_bytes(s, column.column));
    std::optional<std::string> narrow = codec_.toNarrow(utf8);
    if (!narrow) {
      return report(errorText, codeFailed, "the memo " + column.name +
                                               " cannot be written in the current code page");
    }
    *text = handOut(std::make_unique<HandedOutString>(std::move(*narrow)))->text();
    return codeSuccess;
  }
  // A blob: a movable global-memory block the host frees.
  const void* bytes = sqlite3_column_blob(s, column.column);
  const std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(s, column.column));
  if (!legacy_driver::blobBlock(std::string_view(static_cast<const char*>(bytes), length), text)) {
    return report(errorText, codeOutOfMemory, "out of memory for a blob");
  }
  return codeSuccess;
}

}  // namespace vldb::sqlite
