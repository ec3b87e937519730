// Reading the records of a query, whatever database runs it: where each
// result column goes (the column plan), each typed value of the current row
// written into its file's record buffer (or the computed-value buffer) in
// the legacy layout the driver reads, with its state, and a lookup key in
// its field's record layout as a value to bind.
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

#ifndef VLDB_LEGACY_DRIVER_RECORD_VALUES_H_
#define VLDB_LEGACY_DRIVER_RECORD_VALUES_H_

#include <olddb/records.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query_builder.h"
#include "text_codec.h"

namespace vldb::legacy_driver {

// The buffers of one file a reader fills.
struct ReadBuffers {
  uint8_t* record = nullptr;
  int16_t* states = nullptr;
};

// One result column: where its value goes and in which legacy type.
struct QueryColumn {
  int column = 0;          // in the statement
  int16_t type = 0;        // legacy field type
  uint16_t size = 0;       // field size (strings: characters plus one)
  uint16_t capacity = 0;   // bytes at `offset` the value may take
  uint16_t offset = 0;     // in the record or computed-value buffer
  int state = 0;           // which 16-bit state tells whether it has a value: the
                           // field's place among its file's selected fields, or
                           // among the computed fields
  std::string name;        // UTF-8, for messages
};

// The columns of a built query: per file of the query, and the computed ones.
struct ColumnPlan {
  std::vector<std::vector<QueryColumn>> fileColumns;
  std::vector<QueryColumn> computedColumns;
};

// A failure of planning or converting: the legacy code and the message.
struct ReadFailure {
  OLD_DB::PhysDbError code = 0;
  std::string message;
};

// The plan of `built`'s columns over the query's files (`fileInfos`, and
// the UTF-8 column names of each file's fields); false with `failure` when a
// field does not fit its record or has a type no reader writes.
bool planColumns(const legacy_sql::BuiltQuery& built, PreQEDataFileInfo* const* fileInfos,
                 const std::vector<std::vector<std::string>>& fileColumnNames,
                 const std::function<std::optional<std::string>(const char*)>& toUtf8, ColumnPlan* plan,
                 ReadFailure* failure);

// The ten command parts of `built`, narrow, in the order PreQECommandText
// lists them; false when one has no form in the code page.
bool narrowCommandParts(const legacy_sql::CommandParts& parts, const TextCodec& codec,
                        std::string (&narrow)[10]);
// Points `text` at the parts (empty ones null).
void handOutCommandParts(std::string (&narrow)[10], PreQECommandText* text);

// One value of a row as its database gives it. Text is UTF-8; blob bytes
// are raw. The views stay valid until the row changes.
struct CellValue {
  enum Kind { null, integer, real, text, blob };
  Kind kind = null;
  std::int64_t integerValue = 0;
  double realValue = 0;
  std::string_view bytes;  // text and blob
};

// Writes `value` of column `c` at `base` + its offset and its state; false
// with `error` when the value does not fit its field.
bool writeValue(const QueryColumn& c, const CellValue& value, uint8_t* base, int16_t* states,
                const TextCodec& codec, std::string* error);

// The reference a memo or blob column's field holds for the current row.
inline std::uint32_t memoReference(const QueryColumn& c) {
  return static_cast<std::uint32_t>(c.column + 1);
}
// The memo or blob column of `columns` that `reference` names; null if none.
const QueryColumn* memoColumn(const std::vector<QueryColumn>& columns, const uint8_t* reference);

// A blob's bytes in a movable global-memory block the host frees; false
// when the block cannot be had.
bool blobBlock(std::string_view bytes, char** block);

// The lookup key field of the first file (the first key field of the index
// the driver chose): its field number, type and size; false with `failure`.
struct LookupKey {
  int field = 0;
  int16_t type = 0;
  uint16_t size = 0;
};
bool lookupKey(const PreQEIndexInfo* index, const PreQEDataFileInfo* info, LookupKey* key,
               ReadFailure* failure);

// A key value in the record layout of its field, as a value to bind; none
// when it cannot be read in that type.
std::optional<legacy_sql::BoundValue> keyValue(const LookupKey& key, const uint8_t* value,
                                               const TextCodec& codec);

// A key value from the host (`value` of `fieldType`) in the layout of
// `field` in the record; false with `failure`.
bool convertKey(const void* value, int16_t fieldType, const PreQEFieldInfo* field,
                uint8_t* nativeKey, ReadFailure* failure);

}  // namespace vldb::legacy_driver

#endif  // VLDB_LEGACY_DRIVER_RECORD_VALUES_H_
