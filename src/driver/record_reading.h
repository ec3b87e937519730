// Record and field value reading: the host's hot path.
//
// DbReadRecord asks each legacy file's reader in turn for its next record
// (or, in lookup reading, the lookup reader for the next record of the key
// value); the values land in the rowset's record buffers and the field
// states. DbReadFieldValue then turns the bytes of one bound field into the
// host's value: into the host's attached buffer in the legacy layout, or
// into the host's buffer (or, when that is too small, a new one the host
// frees with DbFreeFieldValue) in the host layout; memo texts and blob
// blocks are fetched from the legacy driver. DbReadRecordEx reads a record
// and every field bound with an attached buffer.
//
// Everything a read needs was fixed when the rowset was built and the field
// bound (file handles, buffers, offsets, types, sizes): a read makes the
// legacy calls and copies, nothing more. A value never takes more bytes than
// its field has in the record buffer, and nothing is written outside the
// destination's size.

#ifndef VLDB_DRIVER_RECORD_READING_H_
#define VLDB_DRIVER_RECORD_READING_H_

#include <vldb/records.h>
#include <vldb/vldb.h>

#include <cstdint>

namespace vldb {

class FieldBinding;
class RowsetHandle;

// 0 a record was read; 500 no more records; 501 (sequential reading asked
// for a read it does not make).
DbError readRecord(RowsetHandle* rowset, std::int32_t readMode, const ReadOptions* options,
                   ErrorInfo** error);
DbError readRecordEx(RowsetHandle* rowset, std::int32_t readMode, const ReadOptions* options,
                     FieldBinding* const* bindings, const void* reserved1,
                     const void* reserved2, std::uint32_t count, std::int16_t* noValue,
                     std::uint32_t* valueTypes, std::int32_t* ownerships, ErrorInfo** error);
DbError readFieldValue(RowsetHandle* rowset, FieldBinding* binding, void** value,
                       std::uint32_t bufferSize, std::int16_t* noValue,
                       std::uint32_t* valueType, std::int32_t* ownership, ErrorInfo** error);
// A blob block of the platform's global memory; null does nothing.
DbError freeBlob(void* blob);

}  // namespace vldb

#endif  // VLDB_DRIVER_RECORD_READING_H_
