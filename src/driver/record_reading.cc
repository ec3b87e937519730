// Record and field value reading (see record_reading.h).

#include "driver/record_reading.h"

#include <olddb/entry_points.h>
#include <vldb/values.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/field_binding.h"
#include "driver/rowset.h"
#include "driver/server_handle.h"
#include "model/value_conversion.h"
#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kSource = "rowsethandle";

// ---- Reading records ----

// The error text of the record reads, one per thread. It is zero-filled
// once and again only after a call left a message in it (a message starts
// at the first unit), so every reader call still finds it zero-filled
// without a read clearing its 1,022 bytes each time.
thread_local char16_t readText[OLD_DB::errorTextLength];

// What a record read works with: the driver, its legacy binding and the
// read's error text.
class ReadCall {
 public:
  ReadCall(Driver& driver, ErrorInfo** error) : driver_(driver), error_(error) {}
  ReadCall(const ReadCall&) = delete;
  ReadCall& operator=(const ReadCall&) = delete;
  ~ReadCall() {
    if (readText[0] != u'\0') std::memset(readText, 0, sizeof readText);
  }

  bool has(OLD_DB::EntryPointIndex index) const { return driver_.legacy().has(index); }
  template <OLD_DB::EntryPointIndex I, typename... Arguments>
  LegacyResult call(Arguments... arguments) {
    return driver_.legacy().call<I>(arguments..., readText);
  }
  // The DbError of a failed call, with its message.
  DbError finish(LegacyResult result) {
    std::size_t length = 0;
    while (length < OLD_DB::errorTextLength && readText[length] != u'\0') ++length;
    return driver_.finish(result, std::u16string_view(readText, length), error_);
  }

 private:
  Driver& driver_;
  ErrorInfo** const error_;
};

// Zeroes the field states of file `i` (one per field of the file) before its
// reader reports them anew.
void clearFieldStates(RowsetHandle& rowset, std::uint32_t i) {
  std::int16_t* states = rowset.fieldStates[i].get();
  const std::int16_t fields = rowset.fileInfos[i] != nullptr ? rowset.fileInfos[i]->fieldCount : 0;
  if (states != nullptr && fields > 0)
    std::memset(states, 0, sizeof(std::int16_t) * static_cast<std::size_t>(fields));
}

bool readsNothing(std::int32_t readMode, const ReadOptions* options) {
  return options != nullptr && options->readFlag == 0 && readMode == 1;
}

// The next record of the key value, from the lookup reader of file 0.
DbError lookupRead(ReadCall& read, RowsetHandle& rowset, std::int32_t readMode,
                   const ReadOptions* options) {
  if (readsNothing(readMode, options)) return DbError_Success;
  if (!read.has(OLD_DB::SQLLookupMatchingRecurringRecordIndex)) return DbError_GeneralFailure;
  clearFieldStates(rowset, 0);
  std::int16_t found = 1;
  const LegacyResult result = read.call<OLD_DB::SQLLookupMatchingRecurringRecordIndex>(
      rowset.server->connectionHandle(), rowset.fileHandles[0], rowset.lookupKey.get(),
      &rowset.lookupState, rowset.lookupKeyLength, rowset.lookupRestart,
      rowset.recordBuffers[0].get(), rowset.fieldStates[0].get(),
      rowset.secondaryBuffers[0].get(), rowset.fieldFlags[0].get(), &found);
  rowset.lookupRestart = 0;
  if (!result.ok()) return read.finish(result);
  return found == 0 ? DbError_NoMoreRecords : DbError_Success;
}

// The next record of every file in turn; the last file is told whether the
// computed values come with it.
DbError sequentialRead(ReadCall& read, RowsetHandle& rowset, std::int32_t readMode,
                       const ReadOptions* options) {
  if (readsNothing(readMode, options)) return DbError_ReadRecordCase;
  const bool withDescriptors = read.has(OLD_DB::SQLReadNextRecurringRecord20Index);
  if (!withDescriptors && !read.has(OLD_DB::SQLReadNextRecurringRecordIndex))
    return DbError_GeneralFailure;
  const std::int16_t lastFile = rowset.computedFieldCount > 0 ? 1 : 0;
  const OLD_DB::ConnectionHandle connection = rowset.server->connectionHandle();
  std::int16_t found = 1;
  std::int32_t value = 0;
  for (std::uint32_t i = 0; i < rowset.fileCount; ++i) {
    clearFieldStates(rowset, i);
    LegacyResult result;
    if (withDescriptors) {
      rowset.readInfo.lastFile = i + 1 == rowset.fileCount ? lastFile : 0;
      result = read.call<OLD_DB::SQLReadNextRecurringRecord20Index>(
          connection, rowset.fileHandles[i], rowset.recordBuffers[i].get(),
          rowset.fieldStates[i].get(), rowset.secondaryBuffers[i].get(),
          rowset.fieldFlags[i].get(), &found, &value, rowset.fieldDescriptors.data(),
          static_cast<std::int16_t>(rowset.requiredFieldCount), &rowset.readInfo);
    } else {
      result = read.call<OLD_DB::SQLReadNextRecurringRecordIndex>(
          connection, rowset.fileHandles[i], rowset.recordBuffers[i].get(),
          rowset.fieldStates[i].get(), rowset.secondaryBuffers[i].get(),
          rowset.fieldFlags[i].get(), &found, &value);
    }
    if (!result.ok()) return read.finish(result);
    if (found == 0) return DbError_NoMoreRecords;
  }
  return DbError_Success;
}

// ---- Copying values ----

// Bytes of small texts kept on the stack; longer ones take the heap.
template <class Unit>
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t units) {
    if (units > kInline) heap_.resize(units);
  }
  Unit* data() { return heap_.empty() ? inline_ : heap_.data(); }

 private:
  static constexpr std::size_t kInline = 260;
  Unit inline_[kInline];
  std::vector<Unit> heap_;
};

// The narrow text at `source`, which ends at its NUL or after `available`
// bytes, in UTF-16 in `dest` of `units` units with a NUL: cut to fit
// (never inside a surrogate pair), empty when it has no UTF-16 form. A
// destination of no units is left alone.
void narrowTextToWide(char16_t* dest, std::size_t units, const std::uint8_t* source,
                      std::size_t available, std::uint32_t codePage) {
  if (units == 0) return;
  const char* text = reinterpret_cast<const char*>(source);
  const void* nul = std::memchr(text, 0, available);
  // The text that fits, terminated within its field, goes straight in.
  if (nul != nullptr && wideFromNarrow(dest, text, units, codePage) != nullptr) return;
  const std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : available;
  TextBuffer<char> narrow(length + 1);
  std::memcpy(narrow.data(), text, length);
  narrow.data()[length] = '\0';
  TextBuffer<char16_t> wide(length + 1);
  dest[0] = u'\0';
  if (wideFromNarrow(wide.data(), narrow.data(), length + 1, codePage) == nullptr) return;
  std::size_t n = 0;
  while (wide.data()[n] != u'\0') ++n;
  if (n > units - 1) {
    n = units - 1;
    if (n > 0 && wide.data()[n - 1] >= 0xD800 && wide.data()[n - 1] <= 0xDBFF) --n;
  }
  std::memcpy(dest, wide.data(), n * sizeof(char16_t));
  dest[n] = u'\0';
}

// The field's stored bytes as a T (those it lacks zero).
template <class T>
T stored(const FieldBinding& binding) {
  T value{};
  if (binding.valueBytes >= sizeof(T))  // the usual case, a copy of a known size
    std::memcpy(&value, binding.valueAddress, sizeof(T));
  else
    std::memcpy(&value, binding.valueAddress, binding.valueBytes);
  return value;
}

// `length` bytes as stored, within the field (the rest zero).
void copyStored(std::uint8_t* dest, std::uint32_t length, const FieldBinding& binding) {
  if (length == 0) return;
  // The usual sizes as copies of a known size.
  if (binding.valueBytes >= length) {
    switch (length) {
      case 1: *dest = *binding.valueAddress; return;
      case 2: std::memcpy(dest, binding.valueAddress, 2); return;
      case 4: std::memcpy(dest, binding.valueAddress, 4); return;
      case 8: std::memcpy(dest, binding.valueAddress, 8); return;
      default: break;
    }
  }
  const std::uint32_t n = std::min(length, binding.valueBytes);
  std::memcpy(dest, binding.valueAddress, n);
  if (n < length) std::memset(dest + n, 0, length - n);
}

void putTriple(std::uint8_t* dest, std::uint32_t length, std::int32_t a, std::int32_t b,
               std::int32_t c) {
  const std::int32_t triple[3] = {a, b, c};
  if (length >= sizeof triple)
    std::memcpy(dest, triple, sizeof triple);
  else
    std::memcpy(dest, triple, length);
}

// The value of `binding` into `dest` of `length` bytes: in the legacy
// layout for an attached buffer, else in the host layout.
DbError copyValue(const FieldBinding& binding, bool client, std::uint8_t* dest,
                  std::uint32_t length, std::uint32_t codePage) {
  switch (binding.valueType) {
    case int8sValue: case int8uValue: case int16sValue: case int16uValue:
    case int32sValue: case int32uValue: case booleanValue:
    case int64sValue: case int64uValue: case opaqueValue:
      copyStored(dest, length, binding);
      return DbError_Success;
    case numberValue: {
      if (client) {
        copyStored(dest, length, binding);
        return DbError_Success;
      }
      const double number = stored<double>(binding) * 0.01;
      std::memcpy(dest, &number, sizeof number);
      return DbError_Success;
    }
    case currencyValue: {
      if (client) {
        copyStored(dest, length, binding);
        return DbError_Success;
      }
      const double units = std::floor(stored<double>(binding) * 0.01 * 10000 + 0.5);
      // Outside a 64-bit count of ten-thousandths (or not a number) there is
      // no currency value.
      if (!(units >= -9223372036854775808.0 && units < 9223372036854775808.0))
        return DbError_GeneralFailure;
      const std::int64_t currency = static_cast<std::int64_t>(units);
      std::memcpy(dest, &currency, sizeof currency);
      return DbError_Success;
    }
    case dateValue:
      if (client) copyStored(dest, length, binding);
      else putTriple(dest, length, stored<std::int32_t>(binding), -1, 0);
      return DbError_Success;
    case timeValue:
      if (client) copyStored(dest, length, binding);
      else putTriple(dest, length, -1, stored<std::int32_t>(binding), 0);
      return DbError_Success;
    case dateTimeValue: {
      const auto parts = stored<std::array<std::int32_t, 2>>(binding);
      putTriple(dest, length, parts[0], parts[1], 0);
      return DbError_Success;
    }
    case decimalValue:
      // Stored in the host layout; a field of another size has no known form.
      if (binding.fieldSize != sizeof(DbDecimal)) return DbError_GeneralFailure;
      copyStored(dest, length, binding);
      return DbError_Success;
    default:  // strings and every type without a layout of its own
      narrowTextToWide(reinterpret_cast<char16_t*>(dest), length / 2, binding.valueAddress,
                       binding.valueBytes, codePage);
      return DbError_Success;
  }
}

// Whether copyValue writes every byte of the length of a `type` value (the
// fixed-size types with a layout of their own).
bool fillsItsLength(std::uint32_t type) {
  return type <= timeValue || type == dateTimeValue || type == decimalValue ||
         type == int64sValue || type == int64uValue || type == opaqueValue;
}

// Gives a memo text back to the legacy driver when it goes.
class MemoText {
 public:
  MemoText(const PreQEDll& legacy, OLD_DB::DataFileHandle file) : legacy_(legacy), file_(file) {}
  MemoText(const MemoText&) = delete;
  MemoText& operator=(const MemoText&) = delete;
  ~MemoText() {
    if (text_ == nullptr) return;
    LegacyErrorText ignored;
    legacy_.call<OLD_DB::SQLFreePersistentMemoFieldIndex>(file_, &text_, ignored.data());
  }
  char** receive() { return &text_; }
  const char* get() const { return text_; }

 private:
  const PreQEDll& legacy_;
  const OLD_DB::DataFileHandle file_;
  char* text_ = nullptr;
};

// A memo text (type 13) or blob block (14) of the field, fetched from the
// legacy driver.
DbError fetchMemo(Driver& driver, const FieldBinding& binding, void** value,
                  std::int32_t* ownership, std::uint32_t codePage, ErrorInfo** error) {
  const PreQEDll& legacy = driver.legacy();
  if (!legacy.has(OLD_DB::SQLFetchPersistentMemoFieldIndex)) return DbError_NotSupported;
  LegacyErrorText text;
  char* block = nullptr;
  const LegacyResult result = legacy.call<OLD_DB::SQLFetchPersistentMemoFieldIndex>(
      binding.fileHandle, binding.valueAddress, &block, text.data());
  if (!result.ok()) return driver.finish(result, text, error);
  if (block == nullptr) {
    // Nothing came back: the host's value pointer is as it passed it, and
    // nothing is the host's to free.
    *ownership = ValueOwnership_Host;
    return DbError_Success;
  }
  if (binding.valueType == blobValue) {
    *value = block;  // the legacy driver's global-memory block, freed with DbFreeBlob
    *ownership = ValueOwnership_Driver;
    return DbError_Success;
  }
  MemoText memo(legacy, binding.fileHandle);
  *memo.receive() = block;
  const std::size_t n = std::strlen(block);
  auto* wide = static_cast<char16_t*>(hostAllocZeroed(n + 1, sizeof(char16_t)));
  if (wide == nullptr) return DbError_OutOfMemory;
  wideFromNarrow(wide, block, n + 1, codePage);
  *value = wide;
  *ownership = ValueOwnership_Driver;
  return DbError_Success;
}

}  // namespace

DbError readRecord(RowsetHandle* rowset, std::int32_t readMode, const ReadOptions* options,
                   ErrorInfo** error) {
  if (rowset == nullptr || rowset->server == nullptr || rowset->fileCount == 0)
    return DbError_InvalidArgument;
  Driver& driver = rowset->server->driver();
  driver.languageStepFor(rowset->server);
  ReadCall read(driver, error);
  return rowset->sequentialRead == 0 ? lookupRead(read, *rowset, readMode, options)
                                     : sequentialRead(read, *rowset, readMode, options);
}

DbError readRecordEx(RowsetHandle* rowset, std::int32_t readMode, const ReadOptions* options,
                     FieldBinding* const* bindings, const void* reserved1,
                     const void* reserved2, std::uint32_t count, std::int16_t* noValue,
                     std::uint32_t* valueTypes, std::int32_t* ownerships, ErrorInfo** error) {
  if (rowset == nullptr || bindings == nullptr || reserved1 == nullptr || reserved2 == nullptr ||
      noValue == nullptr || valueTypes == nullptr || ownerships == nullptr)
    return DbError_InvalidArgument;
  if (rowset->server != nullptr) rowset->server->driver().languageStepFor(rowset->server);
  const DbError read = readRecord(rowset, readMode, options, error);
  if (read != DbError_Success) return read;
  for (std::uint32_t i = 0; i < count; ++i) {
    FieldBinding* binding = bindings[i];
    if (binding == nullptr) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      return DbError_InvalidArgument;
    }
    if (binding->clientBuffer == nullptr) continue;
    const DbError value =
        readFieldValue(rowset, binding, &binding->clientBuffer, binding->clientBufferSize,
                       &noValue[i], &valueTypes[i], &ownerships[i], error);
    if (value != DbError_Success) return value;
  }
  return DbError_Success;
}

DbError readFieldValue(RowsetHandle* rowset, FieldBinding* binding, void** value,
                       std::uint32_t bufferSize, std::int16_t* noValue,
                       std::uint32_t* valueType, std::int32_t* ownership, ErrorInfo** error) {
  if (rowset == nullptr || rowset->server == nullptr || binding == nullptr || value == nullptr ||
      noValue == nullptr || valueType == nullptr || ownership == nullptr)
    return DbError_InvalidArgument;
  Driver& driver = rowset->server->driver();
  const std::uint32_t codePage = driver.currentCodePage();
  const std::uint32_t type = binding->valueType;
  *valueType = type;

  const bool client = binding->clientBuffer != nullptr;
  const bool memo = type == memoValue || type == blobValue;
  std::uint32_t length = binding->hostLength;
  std::uint8_t* dest = nullptr;
  std::uint32_t hostRoom = 0;  // bytes of the host's own buffer to leave zero but for the value
  if (client) {
    length = clientValueLength(type, binding->fieldSize, bufferSize);
    if (length > bufferSize || *value == nullptr) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      return DbError_GeneralFailure;
    }
    dest = static_cast<std::uint8_t*>(*value);
  } else if (!memo) {
    const std::uint32_t room = *value != nullptr ? bufferSize : 0;
    if (room < length) {
      dest = static_cast<std::uint8_t*>(hostAllocZeroed(length, 1));
      if (dest == nullptr) return DbError_OutOfMemory;
      *value = dest;
      *ownership = ValueOwnership_Driver;
    } else {
      dest = static_cast<std::uint8_t*>(*value);
      hostRoom = room;
      *ownership = ValueOwnership_Host;
    }
  }
  // The host's buffer ends up zero but for the value; a value that fills
  // its length leaves only the rest to clear.
  const auto clearHostBuffer = [&](std::uint32_t from) {
    if (hostRoom > from) std::memset(dest + from, 0, hostRoom - from);
  };

  if (binding->valueAddress == nullptr) {
    clearHostBuffer(0);
    return DbError_GeneralFailure;
  }
  *noValue = binding->stateSlot != nullptr ? *binding->stateSlot : 0;
  if (*noValue != 0) {
    clearHostBuffer(0);
    return DbError_Success;
  }
  // The language step goes before the one legacy call a value may need;
  // a value copied from the record buffer asks the legacy driver nothing.
  if (memo) {
    driver.languageStepFor(rowset->server);
    return fetchMemo(driver, *binding, value, ownership, codePage, error);
  }
  if (!fillsItsLength(type)) {
    clearHostBuffer(0);
    return copyValue(*binding, client, dest, length, codePage);
  }
  clearHostBuffer(length);
  const DbError copied = copyValue(*binding, client, dest, length, codePage);
  if (copied != DbError_Success) clearHostBuffer(0);
  return copied;
}

DbError freeBlob(void* blob) {
  platform::globalFree(blob);
  return DbError_Success;
}

}  // namespace vldb
