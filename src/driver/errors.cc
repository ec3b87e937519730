// The mapping from the legacy driver's results to the host's result codes,
// and the error records that carry the legacy driver's message to the host.

#include "driver/errors.h"

#include "support/host_memory.h"

#include <algorithm>

namespace vldb {

std::size_t LegacyErrorText::length() const {
  return static_cast<std::size_t>(std::find(units_, units_ + kUnits, u'\0') - units_);
}

void LegacyErrorText::set(const std::u16string& message) {
  std::size_t units = std::min(message.size(), kUnits - 1);
  std::copy_n(message.data(), units, units_);
  units_[units] = u'\0';
}

DbError mapLegacyResult(OLD_DB::PhysDbError result) {
  // Index: legacy code 0..17; every other value is a general failure.
  static constexpr DbError kMapped[] = {0,   11,  10, 220, 222, 221, 202, 11, 13,
                                        1,   210, 11, 202, 11,  11,  300, 0,  20};
  if (result < 0 || result >= static_cast<OLD_DB::PhysDbError>(std::size(kMapped))) return 11;
  return kMapped[result];
}

DbError convertLegacyResult(OLD_DB::PhysDbError result, const LegacyErrorText& text,
                            ErrorInfo** out) {
  return convertLegacyResult(result, std::u16string_view(text.data(), text.length()), out);
}

DbError convertLegacyResult(OLD_DB::PhysDbError result, std::u16string_view message,
                            ErrorInfo** out) {
  DbError code = mapLegacyResult(result);
  if (code == 0 || out == nullptr) return code;
  auto* record = hostAllocArray<ErrorInfo>(1);
  char16_t* copy = record ? hostDuplicateWide(message.data(), message.size()) : nullptr;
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
    ErrorInfo* next = record->next;
    hostFree(record->message);
    hostFree(record);
    record = next;
  }
}

}  // namespace vldb
