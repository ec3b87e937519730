// The mapping from the legacy driver's results to the host's result codes,
// and the error records that carry the legacy driver's message to the host.

#include "driver/errors.h"

#include "support/host_memory.h"

#include <algorithm>

namespace vldb {

// Maps legacy results to host codes and, for failures, builds the record that carries the message
// to the host. Both convertLegacyResult overloads end in the string_view one, which allocates only
// for a failure with somewhere to put the record; freeErrorInfo frees a chain of such records.
std::size_t LegacyErrorText::length() const {
  // With no NUL in the buffer the search stops at its end and the length is kUnits.
  return static_cast<std::size_t>(std::find(units_, units_ + kUnits, u'\0') - units_);
}

void LegacyErrorText::set(const std::u16string& message) {
  // One unit is kept for the NUL, so a longer message is cut.
  std::size_t units = std::min(message.size(), kUnits - 1);
  std::copy_n(message.data(), units, units_);
  units_[units] = u'\0';
}

DbError mapLegacyResult(LegacyResult result) {
  // Index: legacy code 0..17; every other value is a general failure.
  static constexpr DbError kMapped[] = {
      DbError_Success,        DbError_GeneralFailure, DbError_OutOfMemory,
      DbError_NotFound,       DbError_LegacyCode4,    DbError_LegacyCode5,
      DbError_LegacyCode6Or12, DbError_GeneralFailure, DbError_NotSupported,
      DbError_LegacyCode9,    DbError_LegacyCode10,   DbError_GeneralFailure,
      DbError_LegacyCode6Or12, DbError_GeneralFailure, DbError_GeneralFailure,
      DbError_LegacyCode15,   DbError_Success,        DbError_LegacyCode17};
  const OLD_DB::PhysDbError code = result.code();
  // The table has 18 entries; a negative code or one from 18 up must not index it.
  if (code < 0 || code >= static_cast<OLD_DB::PhysDbError>(std::size(kMapped)))
    return DbError_GeneralFailure;
  return kMapped[code];
}

DbError convertLegacyResult(LegacyResult result, const LegacyErrorText& text, ErrorInfo** out) {
  return convertLegacyResult(result, std::u16string_view(text.data(), text.length()), out);
}

DbError convertLegacyResult(LegacyResult result, std::u16string_view message, ErrorInfo** out) {
  DbError code = mapLegacyResult(result);
  // Legacy code 16 also maps to success and so makes no record. On this path the caller's pointer
  // is left as it was.
  if (code == DbError_Success || out == nullptr) return code;
  auto* record = hostAllocArray<ErrorInfo>(1);
  char16_t* copy = record ? hostDuplicateWide(message.data(), message.size()) : nullptr;
  // A null copy means that either allocation failed; the memory error then replaces the mapped
  // code.
  if (copy == nullptr) {
    hostFree(record);
    *out = nullptr;
    return DbError_OutOfMemory;
  }
  record->next = nullptr;
  record->code = code;
  record->message = copy;
  record->reserved = 0;
  *out = record;
  return code;
}

void freeErrorInfo(ErrorInfo* record) {
  while (record != nullptr) {
    // The link is read first because the record is gone after hostFree.
    ErrorInfo* next = record->next;
    hostFree(record->message);
    hostFree(record);
    record = next;
  }
}

}  // namespace vldb
