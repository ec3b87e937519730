// Field binding: where one field of a rowset is found, fixed once.
//
// After a query has run, the host binds each field it wants to read. A
// binding locates the field once: which legacy file it comes from, where its
// bytes lie in that file's record buffer (or in the computed-value buffer),
// and where the legacy reader reports whether it has a value; it also fixes
// the field's value type, its size and how many bytes of the buffer belong to
// it. Reading a record and then its values (record_reading.h) therefore needs
// no search, no name and no field record.
//
// DbBindToField makes a binding by position (through the rowset's field
// order) or by name and occurrence; DbBindToFieldEx also attaches the host's
// own buffer when the field's value can go there in the legacy layout;
// DbFreeFieldBinding destroys it. A binding owns nothing it points to: it
// lives inside the rowset's buffers and must not outlive the rowset.

#ifndef VLDB_DRIVER_FIELD_BINDING_H_
#define VLDB_DRIVER_FIELD_BINDING_H_

#include <olddb/catalog.h>
#include <olddb/query.h>
#include <olddb/types.h>
#include <vldb/records.h>
#include <vldb/values.h>
#include <vldb/vldb.h>

#include <cstdint>

namespace vldb {

class RowsetHandle;

class FieldBinding {
 public:
  // A binding from the host allocator with every member 0 or null but
  // `clientType` (255); null when memory is short.
  static FieldBinding* create();
  // Null does nothing.
  static void destroy(FieldBinding* binding);

  FieldBinding() = default;
  FieldBinding(const FieldBinding&) = delete;
  FieldBinding& operator=(const FieldBinding&) = delete;
  virtual ~FieldBinding() = default;

  // ---- The members, in the order of the binding's description ----

  // The rowset's legacy file the field comes from.
  std::int32_t fileIndex = 0;
  // The field record of the field (the rowset's requiredFields entry); null
  // for a computed field.
  PreQEFieldInfo* fieldInfo = nullptr;
  // The field's descriptor when the rowset was built with descriptors.
  PreQEFieldDescriptor* descriptor = nullptr;
  // Where the field's bytes lie; null when the field has no place.
  std::uint8_t* valueAddress = nullptr;
  // Where the legacy reader reports per read whether the field has a value
  // (non-zero: no value); null when it reports nothing for it.
  std::int16_t* stateSlot = nullptr;
  // The host's buffer attached by DbBindToFieldEx, its size and value type.
  void* clientBuffer = nullptr;
  std::uint32_t clientBufferSize = 0;
  std::uint32_t clientType = notSetValue;

  // ---- Fixed when the binding is made ----

  // The field's value type (255 when neither a record nor a descriptor
  // describes it) and its size: the legacy size, characters for a string.
  std::uint32_t valueType = notSetValue;
  std::uint32_t fieldSize = 0;
  // The bytes of the value in the host layout: a fixed-size type's host
  // size, twice a string's characters, a memo's or blob's field size.
  std::uint32_t hostLength = 0;
  // Bytes at valueAddress that belong to the field, within its buffer: the
  // field's width (a string's characters and its NUL), cut at the end of
  // the buffer.
  std::uint32_t valueBytes = 0;
  // The legacy handle of the field's file (memo and blob fetches).
  OLD_DB::DataFileHandle fileHandle = 0;
};

// The bytes a value of `valueType` takes in the host's attached buffer (the
// legacy layout) when the buffer has `bufferSize` bytes: for a fixed-size
// type its legacy size (a date-time 12 bytes when the buffer has room for
// them, a decimal the 16 it is stored in), for a string twice its
// characters. Both the binding and the read use it, so an attached buffer
// always takes the value.
std::uint32_t clientValueLength(std::uint32_t valueType, std::uint32_t fieldSize,
                                std::uint32_t bufferSize);

// ---- The exports ----

DbError bindToField(RowsetHandle* rowset, const FieldBindRequest* request,
                    FieldBinding** binding);
DbError bindToFieldEx(RowsetHandle* rowset, const FieldBindRequest* request,
                      std::int16_t* usingClientBuffer, FieldBinding** binding);
DbError freeFieldBinding(FieldBinding* binding);

}  // namespace vldb

#endif  // VLDB_DRIVER_FIELD_BINDING_H_
