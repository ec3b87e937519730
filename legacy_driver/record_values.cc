// Reading the records of a query: the column plan, the typed values of a row
// in the legacy record layouts, and lookup keys (see record_values.h).

#include "record_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "legacy_values.h"
#include "platform/platform.h"

namespace vldb::legacy_driver {
namespace {

// Moves query results and lookup keys between database values and the byte layouts of the legacy
// records. planColumns first turns a built query into destinations (type, offset, state), and
// writeValue then uses such a destination for each cell of a row. Memo and blob fields receive
// only a reference, which memoColumn later resolves to its column. For lookups, lookupKey finds
// the key field, convertKey lays out a host value in bytes, and keyValue turns such bytes into a
// value to bind. The switches on the type numbers must agree with one another on widths.
constexpr OLD_DB::PhysDbError kFailed = 1;
constexpr OLD_DB::PhysDbError kInvalidRequest = 7;
constexpr OLD_DB::PhysDbError kNotSupported = 8;

// Writes exactly sizeof(T) bytes, so callers cast to the field's width first. Copying bytes rather
// than storing through a T pointer lets record offsets be unaligned.
template <class T>
void put(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}
// The reading counterpart of put: T decides how many bytes are read, and `at` needs no alignment.
template <class T>
T get(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The shortest text that reads back as `value`.
std::string realText(double value) {
  char text[40];
  // 17 significant digits are enough for any finite double, so the last round needs no fallback.
  // 0.1 stops at 15 digits as "0.1", while 0.1 + 0.2 goes on to 17 and gives
  // "0.30000000000000004".
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

constexpr double kExactIntegers = 9007199254740992.0;  // 2^53

// Bytes a value of a fixed-size legacy type takes in a record; memos and
// blobs take a 4-byte reference. 0 for strings and types no reader writes.
uint16_t fixedSize(int16_t type) {
  switch (type) {
    case 0: case 1: return 1;
    case 2: case 3: case 8: return 2;
    case 4: case 5: case 9: case 10: case 13: case 14: return 4;
    case 6: case 7: case 15: case 17: case 18: return 8;
    default: return 0;
  }
}

// The two string types are named separately because fixedSize gives 0 for them, just as it does
// for unknown types.
bool readable(int16_t type) { return type == 11 || type == 255 || fixedSize(type) != 0; }

}  // namespace

// Walks the result columns in statement order and sorts them by file, with computed ones apart.
// The position k is kept as the column number, from which memoReference derives its value. If
// columns 0, 1 and 2 belong to files 0, 1 and 0, their states are 0, 0 and 1. On failure the plan
// keeps the columns added so far, so it must not be used.
bool planColumns(const legacy_sql::BuiltQuery& built, PreQEDataFileInfo* const* fileInfos,
                 const std::vector<std::vector<std::string>>& fileColumnNames,
                 const std::function<std::optional<std::string>(const char*)>& toUtf8,
                 ColumnPlan* plan, ReadFailure* failure) {
  plan->fileColumns.assign(fileColumnNames.size(), {});
  plan->computedColumns.clear();
  for (std::size_t k = 0; k < built.columns.size(); ++k) {
    const legacy_sql::OutputColumn& out = built.columns[k];
    QueryColumn column;
    column.column = static_cast<int>(k);
    if (!out.computed) {
      const PreQEDataFileInfo* info = fileInfos[out.file];
      const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info->fields, out.field, false);
      column.type = field->fieldType;
      // The alternate size is only a fallback here; lookupKey and convertKey prefer it over the
      // plain size.
      column.size = field->size != 0 ? field->size : field->alternateSize;
      column.offset = field->recordOffset;
      // One state per selected field, in field order: the driver finds a
      // field's state by counting the selected fields before it.
      column.state = static_cast<int>(plan->fileColumns[out.file].size());
      column.name = fileColumnNames[out.file][out.field];
      column.capacity = column.type == 11 || column.type == 255 ? column.size + 1 : fixedSize(column.type);
      // This check is what lets writeValue write without looking at the record length again. A
      // string field at offset 20 with size 10 has capacity 11, so the record must be at least 31
      // bytes long.
      if (!readable(column.type) || column.offset + column.capacity > info->recordLength) {
        *failure = {kInvalidRequest, "the field " + column.name + " does not fit the record of file " +
                                         std::to_string(out.file)};
        return false;
      }
      plan->fileColumns[out.file].push_back(column);
    } else {
      const PreQEFieldDescriptor* d = out.descriptor;
      column.type = d->fieldType;
      column.size = d->valueSize != 0 ? d->valueSize : d->alternateSize;
      column.offset = d->computedOffset;
      column.state = out.computedIndex;
      column.name = toUtf8(d->fieldName).value_or("a computed field");
      column.capacity = column.type == 11 || column.type == 255 ? column.size : fixedSize(column.type);
      // Types 13 and 14 pass readable but are refused for computed fields, so memo references
      // occur in file columns only.
      if (!readable(column.type) || column.type == 13 || column.type == 14) {
        *failure = {kNotSupported,
                    "computed fields of type " + std::to_string(column.type) + " are not supported"};
        return false;
      }
      plan->computedColumns.push_back(column);
    }
  }
  return true;
}

bool narrowCommandParts(const legacy_sql::CommandParts& parts, const TextCodec& codec,
                        std::string (&narrow)[10]) {
  // The order here is a contract with handOutCommandParts, which picks the parts by index: 2 is
  // the first keyword, 3 its text, and so on up to 9.
  const std::string* utf8Parts[10] = {&parts.opening1,      &parts.opening2,   &parts.firstKeyword,
                                      &parts.firstText,     &parts.secondKeyword, &parts.secondText,
                                      &parts.thirdKeyword,  &parts.thirdText,  &parts.closingKeyword,
                                      &parts.closingText};
  for (int i = 0; i < 10; ++i) {
    std::optional<std::string> text = codec.toNarrow(*utf8Parts[i]);
    // Stops at the first part that cannot be converted; the parts before it have already been
    // replaced in `narrow`.
    if (!text) return false;
    narrow[i] = std::move(*text);
  }
  return true;
}

void handOutCommandParts(std::string (&narrow)[10], PreQECommandText* text) {
  if (text == nullptr) return;
  // The pointers lead into the strings of `narrow` themselves, so that array must stay alive and
  // unchanged for as long as `text` is used.
  auto part = [&](int i) -> char* { return narrow[i].empty() ? nullptr : narrow[i].data(); };
  text->opening1 = part(0);
  text->opening2 = part(1);
  text->firstKeyword = part(2);
  text->firstText = part(3);
  // Every clause keyword is given, so that an override can add a clause
  // the query itself does not have.
  text->secondKeyword = part(4);
  text->secondText = part(5);
  text->thirdKeyword = part(6);
  text->thirdText = part(7);
  text->wholeStatement = 0;
  text->closingKeyword = part(8);
  text->closingText = part(9);
}

// Picks the layout by the field's type, then checks whether the kind of value the database gave
// can go into it. The caller must pass the base and states of the buffer the column was planned
// for, since offset and state count within it. A refusal comes after the state was set to 0, so
// after a false return the state says nothing about the bytes.
bool writeValue(const QueryColumn& c, const CellValue& value, uint8_t* base, int16_t* states,
                const TextCodec& codec, std::string* error) {
  const CellValue::Kind kind = value.kind;
  if (kind == CellValue::null) {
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
      if (kind == CellValue::integer) {
        v = value.integerValue;
      } else if (kind == CellValue::real) {
        const double d = value.realValue;
        // NaN fails the comparison with its own floor, and infinities fail the magnitude test. The
        // limit 9.2e18 lies just under the 64-bit maximum of about 9.22e18, which keeps the cast
        // below defined.
        if (d != std::floor(d) || std::fabs(d) >= 9.2e18) return refuse("is not a whole number");
        v = static_cast<std::int64_t>(d);
      } else {
        return refuse("is not a number");
      }
      // Types 17 and 18 are both held in a signed 64-bit variable, so 17 keeps the full range and
      // 18 only loses the negative half.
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
      // The range was checked above, so the signed casts only choose the width and keep the bits.
      // For type 3, 40000 passes the limit of 65535 and is written as the 16-bit pattern 0x9C40,
      // which an unsigned reader sees as 40000 again.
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
      if (kind == CellValue::integer) {
        const std::int64_t i = value.integerValue;
        if (std::fabs(static_cast<double>(i)) > kExactIntegers) {
          return refuse("has no exact floating form");
        }
        d = static_cast<double>(i);
      } else if (kind == CellValue::real) {
        d = value.realValue;
      } else {
        return refuse("is not a number");
      }
      // The scaled number is stored as a double, not as an integer: 12.5 becomes 1250.0.
      put(at, d * 100);
      return true;
    }
    case 9: case 10: case 15: {
      if (kind != CellValue::text) return refuse("is not a date or time text");
      const std::string_view text = value.bytes;
      if (c.type == 9) {
        std::optional<std::int32_t> day = legacy_sql::dayNumberFromText(text);
        if (!day) return refuse("is not a date the driver can count (YYYY-MM-DD, not 5 to 14 October 1582)");
        put(at, *day);
      } else if (c.type == 10) {
        // For example, 01:02:03 is stored as 3723.
        std::optional<std::int32_t> seconds = legacy_sql::secondsFromText(text);
        if (!seconds) return refuse("is not a time of whole seconds (HH:MM:SS)");
        put(at, *seconds);
      } else {
        auto both = legacy_sql::dateTimeFromText(text);
        if (!both) return refuse("is not a date-time of whole seconds (YYYY-MM-DD HH:MM:SS)");
        // Two 32-bit halves fill the 8 bytes that fixedSize reserves for type 15; keyValue reads
        // them back in the same order.
        put(at, both->first);
        put(at + 4, both->second);
      }
      return true;
    }
    case 13: case 14:
      // The content of the value is not looked at here. The third result column, number 2, stores
      // reference 3 whatever text or bytes it holds.
      put(at, memoReference(c));
      return true;
    case 11: case 255: {
      std::string converted;
      // Points either into the row's own bytes or into `converted`, which therefore is declared
      // outside the branches and lives until the copy.
      const char* text;
      std::size_t bytes;
      if (kind == CellValue::blob) return refuse("is a blob, not text");
      if (kind == CellValue::real) {
        converted = realText(value.realValue);
        text = converted.data();
        bytes = converted.size();
      } else if (kind == CellValue::integer) {
        converted = std::to_string(value.integerValue);
        text = converted.data();
        bytes = converted.size();
      } else {
        text = value.bytes.data();
        bytes = value.bytes.size();
      }
      // Pure ASCII text skips the conversion when the code page keeps ASCII as it is; one byte
      // with the high bit set sends the whole text through the codec.
      bool ascii = true;
      for (std::size_t i = 0; i < bytes && ascii; ++i) ascii = (text[i] & 0x80) == 0;
      if (!ascii || !codec.keepsAscii()) {
        std::optional<std::string> narrow = codec.toNarrow(std::string(text, bytes));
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
  // planColumns turns such types away, so this is reached only with a column that did not come
  // from a plan.
  return refuse("has a field type this driver does not read");
}

// References are the column number plus one, so 0 matches no column and gives null. `reference`
// must point at 4 readable bytes, with no need for alignment.
const QueryColumn* memoColumn(const std::vector<QueryColumn>& columns, const uint8_t* reference) {
  const std::uint32_t ref = get<std::uint32_t>(reference);
  const QueryColumn* found = nullptr;
  for (const QueryColumn& c : columns) {
    if (memoReference(c) == ref && (c.type == 13 || c.type == 14)) found = &c;
  }
  return found;
}

// What `block` receives is the handle of the movable block, not a locked address, so it has to be
// locked before its bytes can be read. Ownership passes on only when true is returned; on failure
// `block` is left untouched.
bool blobBlock(std::string_view bytes, char** block) {
  vldb::platform::GlobalHandle handle =
      vldb::platform::globalAlloc(vldb::platform::kGlobalMovable, bytes.size());
  if (handle == nullptr) return false;
  // An empty blob still yields a handle, but there is nothing to lock or copy.
  if (!bytes.empty()) {
    void* data = vldb::platform::globalLock(handle);
    if (data == nullptr) {
      vldb::platform::globalFree(handle);
      return false;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    vldb::platform::globalUnlock(handle);
  }
  *block = static_cast<char*>(handle);
  return true;
}

bool lookupKey(const PreQEIndexInfo* index, const PreQEDataFileInfo* info, LookupKey* key,
               ReadFailure* failure) {
  // The order of the tests matters: lookupIndex is checked against indexCount before it is used to
  // reach keyFields.
  if (index == nullptr || index->indexes == nullptr || index->useIndex == 0 ||
      index->lookupIndex < 0 || index->lookupIndex >= index->indexCount ||
      index->indexes[index->lookupIndex].keyFields == nullptr) {
    *failure = {kInvalidRequest, "lookup reading needs the index chosen for the first file"};
    return false;
  }
  // Only the first key field counts, even when the index has several. It is a position in the
  // file's field list, so it is checked against fieldCount before the field record is fetched.
  const int field = index->indexes[index->lookupIndex].keyFields[0];
  if (field < 0 || field >= info->fieldCount || info->fields == nullptr) {
    *failure = {kInvalidRequest, "the lookup index names no field of the first file"};
    return false;
  }
  const PreQEFieldInfo* f = OLD_DB::fieldInfoAt(info->fields, field, false);
  key->field = field;
  key->type = f->fieldType;
  // Must follow the same preference as convertKey, because keyValue uses this size to limit how
  // much of a text key it reads.
  key->size = f->alternateSize != 0 ? f->alternateSize : f->size;
  return true;
}

std::optional<legacy_sql::BoundValue> keyValue(const LookupKey& keyField, const uint8_t* key,
                                               const TextCodec& codec) {
  legacy_sql::BoundValue v;
  // Dates and times are bound as text; an empty result from the formatting functions means no
  // value rather than an empty key.
  auto text = [&](std::string s) -> std::optional<legacy_sql::BoundValue> {
    if (s.empty()) return std::nullopt;
    v.kind = legacy_sql::BoundValue::text;
    v.textValue = std::move(s);
    return v;
  };
  switch (keyField.type) {
    case 11: case 255: {
      std::string narrow(reinterpret_cast<const char*>(key),
                         strnlen(reinterpret_cast<const char*>(key), keyField.size));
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
      // Undoes the legacy scaling, so that the database compares with the plain number.
      v.realValue = legacy_sql::numberFromLegacy(get<double>(key));
      return v;
    case 9: return text(legacy_sql::dateText(get<std::int32_t>(key)));
    case 10: return text(legacy_sql::timeText(get<std::int32_t>(key)));
    case 15: return text(legacy_sql::dateTimeText(get<std::int32_t>(key), get<std::int32_t>(key + 4)));
    default: return std::nullopt;
  }
}

// The type that selects the layout is the host's `fieldType`; `field` only supplies the size limit
// for texts. Fixed-size values are copied byte for byte, so the host must already hold them in the
// record's layout.
bool convertKey(const void* value, int16_t fieldType, const PreQEFieldInfo* field,
                uint8_t* nativeKey, ReadFailure* failure) {
  const uint16_t size = field->alternateSize != 0 ? field->alternateSize : field->size;
  switch (fieldType) {
    case 11: case 255: {
      const std::size_t length = std::strlen(static_cast<const char*>(value));
      if (length > size) {
        *failure = {kFailed, "the key value is longer than its field (" + std::to_string(length) +
                                 " bytes, at most " + std::to_string(size) + ")"};
        return false;
      }
      // The NUL is copied too, so `nativeKey` needs room for size + 1 bytes: with size 10, a key
      // of 10 characters writes 11.
      std::memcpy(nativeKey, value, length + 1);
      return true;
    }
    case 9:  // the host's date-time triple: its day number
    case 10:  // already the seconds
      // Only the first 4 bytes are taken, so anything the host keeps after the day number is left
      // out.
      std::memcpy(nativeKey, value, 4);
      return true;
    case 15:
      // Takes the day number and the seconds together, as keyValue expects them at offsets 0 and
      // 4.
      std::memcpy(nativeKey, value, 8);
      return true;
    case 6: case 7: case 17: case 18:
      std::memcpy(nativeKey, value, 8);
      return true;
    case 8: case 2: case 3:
      std::memcpy(nativeKey, value, 2);
      return true;
    case 4: case 5:
      std::memcpy(nativeKey, value, 4);
      return true;
    default:
      *failure = {kNotSupported, "keys of type " + std::to_string(fieldType) + " are not supported"};
      return false;
  }
}

}  // namespace vldb::legacy_driver
