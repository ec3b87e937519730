// Reading the records of a query: each value of the current row written into
// its file's record buffer (or the computed-value buffer) in the legacy
// layout the driver reads, with its state; memo and blob values fetched from
// the row on request; lookup reading by a key value.
//
// The layouts, by legacy field type: 17 a 64-bit integer; 6 and 7 a 64-bit
// floating value, the number times 100; 8 a 16-bit 0 or 1; 9 a 32-bit day
// number; 10 32-bit seconds since midnight; 15 both, date first; 11 narrow
// text in the code page, NUL-terminated; 13 and 14 a 32-bit memo reference
// (0: no value). A field without a value gets state 1 and its bytes are left
// as they are. A value that its field's type cannot hold unchanged (the
// database changed after the table was described, or a computed value is
// larger than its field) is not altered to fit: the read fails and says
// which field and why.

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "legacy_values.h"
#include "platform/platform.h"
#include "sqlite_driver.h"

namespace vldb::sqlite {
namespace {

OLD_DB::PhysDbError invalid(char16_t* errorText, const std::string& message) {
  return report(errorText, codeInvalidRequest, message);
}

template <class T>
void put(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}
template <class T>
T get(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The shortest text that reads back as `value`.
std::string realText(double value) {
  char text[40];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

constexpr double kExactIntegers = 9007199254740992.0;  // 2^53

class ValueWriter {
 public:
  ValueWriter(sqlite3_stmt* statement, const TextCodec& codec) : s_(statement), codec_(codec) {}

  // Writes `column`'s value at `base` + offset and its state; false with
  // `error` when the value does not fit.
  bool write(const QueryColumn& c, uint8_t* base, int16_t* states, std::string* error) {
    // One call into the statement per value; the value's own accessors
    // take no lock (the caller holds the connection's mutex, ReadLock).
    sqlite3_value* value = sqlite3_column_value(s_, c.column);
    const int kind = sqlite3_value_type(value);
    if (kind == SQLITE_NULL) {
      states[c.state] = 1;
      return true;
    }
    states[c.state] = 0;
    uint8_t* at = base + c.offset;
    auto refuse = [&](const char* why) {
      *error = "the value of " + c.name + " " + why;
      return false;
    };
    switch (c.type) {
      case 17: case 18: case 0: case 1: case 2: case 3: case 4: case 5: case 8: {
        std::int64_t v;
        if (kind == SQLITE_INTEGER) {
          v = sqlite3_value_int64(value);
        } else if (kind == SQLITE_FLOAT) {
          const double d = sqlite3_value_double(value);
          if (d != std::floor(d) || std::fabs(d) >= 9.2e18) return refuse("is not a whole number");
          v = static_cast<std::int64_t>(d);
        } else {
          return refuse("is not a number");
        }
        std::int64_t low = INT64_MIN, high = INT64_MAX;
        switch (c.type) {
          case 0: low = -128; high = 127; break;
          case 1: low = 0; high = 255; break;
          case 2: low = -32768; high = 32767; break;
          case 3: low = 0; high = 65535; break;
          case 4: low = INT32_MIN; high = INT32_MAX; break;
          case 5: low = 0; high = UINT32_MAX; break;
          case 8: low = 0; high = 1; break;
          case 18: low = 0; break;
        }
        if (v < low || v > high) return refuse("is beyond the range of its field type");
        switch (fixedSize(c.type)) {
          case 1: put(at, static_cast<std::int8_t>(v)); break;
          case 2: put(at, static_cast<std::int16_t>(v)); break;
          case 4: put(at, static_cast<std::int32_t>(v)); break;
          default: put(at, v); break;
        }
        return true;
      }
      case 6: case 7: {
        double d;
        if (kind == SQLITE_INTEGER) {
          const std::int64_t i = sqlite3_value_int64(value);
          if (std::fabs(static_cast<double>(i)) > kExactIntegers) {
            return refuse("has no exact floating form");
          }
          d = static_cast<double>(i);
        } else if (kind == SQLITE_FLOAT) {
          d = sqlite3_value_double(value);
        } else {
          return refuse("is not a number");
        }
        put(at, d * 100);
        return true;
      }
      case 9: case 10: case 15: {
        if (kind != SQLITE_TEXT) return refuse("is not a date or time text");
        std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                              sqlite3_value_bytes(value));
        if (c.type == 9) {
          std::optional<std::int32_t> day = legacy_sql::dayNumberFromText(text);
          if (!day) return refuse("is not a date the driver can count (YYYY-MM-DD, not 5 to 14 October 1582)");
          put(at, *day);
        } else if (c.type == 10) {
          std::optional<std::int32_t> seconds = legacy_sql::secondsFromText(text);
          if (!seconds) return refuse("is not a time of whole seconds (HH:MM:SS)");
          put(at, *seconds);
        } else {
          auto both = legacy_sql::dateTimeFromText(text);
          if (!both) return refuse("is not a date-time of whole seconds (YYYY-MM-DD HH:MM:SS)");
          put(at, both->first);
          put(at + 4, both->second);
        }
        return true;
      }
      case 13: case 14:
        put(at, static_cast<std::uint32_t>(c.column + 1));
        return true;
      case 11: case 255: {
        std::string converted;
        const char* text;
        std::size_t bytes;
        if (kind == SQLITE_BLOB) return refuse("is a blob, not text");
        if (kind == SQLITE_FLOAT) {
          converted = realText(sqlite3_value_double(value));
          text = converted.data();
          bytes = converted.size();
        } else {
          text = reinterpret_cast<const char*>(sqlite3_value_text(value));
          bytes = static_cast<std::size_t>(sqlite3_value_bytes(value));
        }
        bool ascii = true;
        for (std::size_t i = 0; i < bytes && ascii; ++i) ascii = (text[i] & 0x80) == 0;
        if (!ascii || !codec_.keepsAscii()) {
          std::optional<std::string> narrow = codec_.toNarrow(std::string(text, bytes));
          if (!narrow) return refuse("cannot be written in the current code page");
          converted = std::move(*narrow);
          text = converted.data();
          bytes = converted.size();
        }
        // The driver shows at most size - 1 characters of a field.
        if (c.size == 0 || bytes > static_cast<std::size_t>(c.size - 1)) {
          return refuse(("is longer than its field (" + std::to_string(bytes) + " bytes, at most " +
                         std::to_string(c.size > 0 ? c.size - 1 : 0) + ")").c_str());
        }
        std::memcpy(at, text, bytes);
        at[bytes] = '\0';
        return true;
      }
    }
    return refuse("has a field type this driver does not read");
  }

  static uint16_t fixedSize(int16_t type) {
    switch (type) {
      case 0: case 1: return 1;
      case 2: case 3: case 8: return 2;
      case 4: case 5: return 4;
      default: return 8;
    }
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
static OLD_DB::PhysDbError stepQuery(Query& query, PreQEReadInfo* readInfo, const TextCodec& codec,
                                     int16_t* found, char16_t* errorText) {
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

static OLD_DB::PhysDbError fillFile(Query& query, int file, const ReadBuffers& buffers,
                                    const TextCodec& codec, char16_t* errorText) {
  const std::vector<QueryColumn>& columns = query.fileColumns[file];
  if (columns.empty()) return codeSuccess;
  if (buffers.record == nullptr || buffers.states == nullptr) {
    return invalid(errorText, "reading needs the file's record buffer and field states");
  }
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

OLD_DB::PhysDbError SqliteDriver::readNext(OLD_DB::DataFileHandle dataFile,
                                           const ReadBuffers& buffers, PreQEReadInfo* readInfo,
                                           int16_t* found, char16_t* errorText) {
  if (found == nullptr) return invalid(errorText, "reading needs a found flag");
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, "not a data file of this driver: " + std::to_string(dataFile));
  std::shared_ptr<Query> query = file->query;
  if (!query || query->statement == nullptr) {
    return invalid(errorText, "the data file takes part in no query that runs");
  }
  if (file->queryFile == 0) {
    OLD_DB::PhysDbError result = stepQuery(*query, readInfo, codec_, found, errorText);
    if (result != codeSuccess || *found == 0) return result;
  } else if (!query->hasRow) {
    *found = 0;
    return codeSuccess;
  }
  *found = 1;
  return fillFile(*query, file->queryFile, buffers, codec_, errorText);
}

// A key value in the record layout of its field, as a value to bind.
static std::optional<legacy_sql::BoundValue> keyValue(const Query& query, const uint8_t* key,
                                                      const TextCodec& codec) {
  legacy_sql::BoundValue v;
  auto text = [&](std::string s) -> std::optional<legacy_sql::BoundValue> {
    if (s.empty()) return std::nullopt;
    v.kind = legacy_sql::BoundValue::text;
    v.textValue = std::move(s);
    return v;
  };
  switch (query.keyType) {
    case 11: case 255: {
      std::string narrow(reinterpret_cast<const char*>(key), strnlen(reinterpret_cast<const char*>(key), query.keySize));
      std::optional<std::string> utf8 = codec.toUtf8(narrow.c_str());
      if (!utf8) return std::nullopt;
      v.kind = legacy_sql::BoundValue::text;
      v.textValue = std::move(*utf8);
      return v;
    }
    case 17: case 18:
      v.kind = legacy_sql::BoundValue::integer;
      v.integerValue = get<std::int64_t>(key);
      return v;
    case 8: case 2:
      v.kind = legacy_sql::BoundValue::integer;
      v.integerValue = get<std::int16_t>(key);
      return v;
    case 4:
      v.kind = legacy_sql::BoundValue::integer;
      v.integerValue = get<std::int32_t>(key);
      return v;
    case 6: case 7:
      v.kind = legacy_sql::BoundValue::real;
      v.realValue = legacy_sql::numberFromLegacy(get<double>(key));
      return v;
    case 9: return text(legacy_sql::dateText(get<std::int32_t>(key)));
    case 10: return text(legacy_sql::timeText(get<std::int32_t>(key)));
    case 15: return text(legacy_sql::dateTimeText(get<std::int32_t>(key), get<std::int32_t>(key + 4)));
    default: return std::nullopt;
  }
}

OLD_DB::PhysDbError SqliteDriver::lookUp(OLD_DB::DataFileHandle dataFile, const uint8_t* key,
                                         const int16_t* lookupState, int16_t restart,
                                         const ReadBuffers& buffers, int16_t* found,
                                         char16_t* errorText) {
  if (found == nullptr) return invalid(errorText, "reading needs a found flag");
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, "not a data file of this driver: " + std::to_string(dataFile));
  std::shared_ptr<Query> query = file->query;
  if (!query || query->statement == nullptr || query->lookupBind < 0 || file->queryFile != 0) {
    return invalid(errorText, "the data file is not the first file of a query built for lookup reading");
  }
  if (lookupState != nullptr && *lookupState != 0) {
    *found = 0;  // no key value yet
    return codeSuccess;
  }
  if (restart != 0) {
    if (key == nullptr) return invalid(errorText, "lookup reading needs the key value");
    std::optional<legacy_sql::BoundValue> value = keyValue(*query, key, codec_);
    if (!value) return invalid(errorText, "the key value cannot be read in its field's type");
    sqlite3_reset(query->statement);
    query->binds[query->lookupBind] = std::move(*value);
    const legacy_sql::BoundValue& v = query->binds[query->lookupBind];
    const int n = query->lookupBind + 1;
    if (v.kind == legacy_sql::BoundValue::text) {
      sqlite3_bind_text(query->statement, n, v.textValue.data(), static_cast<int>(v.textValue.size()),
                        SQLITE_STATIC);
    } else if (v.kind == legacy_sql::BoundValue::real) {
      sqlite3_bind_double(query->statement, n, v.realValue);
    } else {
      sqlite3_bind_int64(query->statement, n, v.integerValue);
    }
    query->finished = false;
  }
  OLD_DB::PhysDbError result = stepQuery(*query, nullptr, codec_, found, errorText);
  if (result != codeSuccess || *found == 0) return result;
  return fillFile(*query, 0, buffers, codec_, errorText);
}

OLD_DB::PhysDbError SqliteDriver::convertKey(OLD_DB::DataFileHandle dataFile, const void* value,
                                             int16_t fieldType, const PreQEFieldInfo* field,
                                             uint8_t* nativeKey, char16_t* errorText) {
  if (value == nullptr || field == nullptr || nativeKey == nullptr) {
    return invalid(errorText, "converting a key needs the value, its field and the key buffer");
  }
  if (!findDataFile(dataFile)) {
    return invalid(errorText, "not a data file of this driver: " + std::to_string(dataFile));
  }
  const uint16_t size = field->alternateSize != 0 ? field->alternateSize : field->size;
  switch (fieldType) {
    case 11: case 255: {
      const std::size_t length = std::strlen(static_cast<const char*>(value));
      if (length > size) {
        return report(errorText, codeFailed, "the key value is longer than its field (" +
                                                 std::to_string(length) + " bytes, at most " +
                                                 std::to_string(size) + ")");
      }
      std::memcpy(nativeKey, value, length + 1);
      return codeSuccess;
    }
    case 9:  // the host's date-time triple: its day number
    case 10:  // already the seconds
      std::memcpy(nativeKey, value, 4);
      return codeSuccess;
    case 15:
      std::memcpy(nativeKey, value, 8);
      return codeSuccess;
    case 6: case 7: case 17: case 18:
      std::memcpy(nativeKey, value, 8);
      return codeSuccess;
    case 8: case 2: case 3:
      std::memcpy(nativeKey, value, 2);
      return codeSuccess;
    case 4: case 5:
      std::memcpy(nativeKey, value, 4);
      return codeSuccess;
    default:
      return report(errorText, codeNotSupported,
                    "keys of type " + std::to_string(fieldType) + " are not supported");
  }
}

OLD_DB::PhysDbError SqliteDriver::fetchMemo(OLD_DB::DataFileHandle dataFile,
                                            const uint8_t* reference, char** text,
                                            char16_t* errorText) {
  if (reference == nullptr || text == nullptr) {
    return invalid(errorText, "fetching a memo needs its reference and a text pointer");
  }
  *text = nullptr;
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, "not a data file of this driver: " + std::to_string(dataFile));
  const std::uint32_t ref = get<std::uint32_t>(reference);
  if (ref == 0) return codeSuccess;
  std::shared_ptr<Query> query = file->query;
  const QueryColumn* column = nullptr;
  if (query && query->hasRow && file->queryFile >= 0) {
    for (const QueryColumn& c : query->fileColumns[file->queryFile]) {
      if (static_cast<std::uint32_t>(c.column + 1) == ref && (c.type == 13 || c.type == 14)) column = &c;
    }
  }
  if (column == nullptr) {
    return invalid(errorText, "not a memo or blob of the current record of this file");
  }
  sqlite3_stmt* s = query->statement;
  if (sqlite3_column_type(s, column->column) == SQLITE_NULL) return codeSuccess;
  if (column->type == 13) {
    std::string utf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column->column)),
                     sqlite3_column_bytes(s, column->column));
    std::optional<std::string> narrow = codec_.toNarrow(utf8);
    if (!narrow) {
      return report(errorText, codeFailed, "the memo " + column->name +
                                               " cannot be written in the current code page");
    }
    auto owner = std::make_unique<HandedOutString>(std::move(*narrow), nullptr);
    *text = owner->text();
    std::lock_guard<std::mutex> lock(mutex_);
    handedOut_.emplace(owner->address(), std::move(owner));
    return codeSuccess;
  }
  // A blob: a movable global-memory block the host frees.
  const void* bytes = sqlite3_column_blob(s, column->column);
  const std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(s, column->column));
  vldb::platform::GlobalHandle block = vldb::platform::globalAlloc(vldb::platform::kGlobalMovable, length);
  if (block == nullptr) return report(errorText, codeOutOfMemory, "out of memory for a blob");
  if (length > 0) {
    void* data = vldb::platform::globalLock(block);
    if (data == nullptr) {
      vldb::platform::globalFree(block);
      return report(errorText, codeOutOfMemory, "a blob block cannot be locked");
    }
    std::memcpy(data, bytes, length);
    vldb::platform::globalUnlock(block);
  }
  *text = static_cast<char*>(block);
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::freeMemo(char** text, char16_t* errorText) {
  if (text == nullptr || *text == nullptr) return codeSuccess;
  std::unique_ptr<HandedOut> owner;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handedOut_.find(*text);
    if (it == handedOut_.end() || dynamic_cast<HandedOutString*>(it->second.get()) == nullptr) {
      return invalid(errorText, "the memo given back was not handed out by this driver");
    }
    owner = std::move(it->second);
    handedOut_.erase(it);
  }
  *text = nullptr;
  return codeSuccess;
}

}  // namespace vldb::sqlite
