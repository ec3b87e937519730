// Result codes and error records at the end of every export.
//
// Every legacy entry point that reports errors takes a LegacyErrorText last
// and may write a message into it; the export converts the legacy result into
// a DbError and, for a non-zero code, hands the message to the host in an
// ErrorInfo record.

#ifndef VLDB_DRIVER_ERRORS_H_
#define VLDB_DRIVER_ERRORS_H_

#include <olddb/types.h>
#include <vldb/vldb.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vldb {

// The 511-unit message buffer every export owns for one call; zero-filled at
// construction. What the legacy driver leaves there is outside input: it is
// read only up to the first NUL or the end of the buffer.
class LegacyErrorText {
 public:
  static constexpr std::size_t kUnits = 511;

  LegacyErrorText() : units_{} {}
  LegacyErrorText(const LegacyErrorText&) = delete;
  LegacyErrorText& operator=(const LegacyErrorText&) = delete;

  char16_t* data() { return units_; }
  const char16_t* data() const { return units_; }

  // Units of the message before its NUL, at most kUnits.
  std::size_t length() const;
  std::u16string text() const { return std::u16string(units_, length()); }

  // Writes a message of the driver's own (cut to fit, always terminated).
  void set(const std::u16string& message);

 private:
  char16_t units_[kUnits];
};

// A result of the legacy driver (OLD_DB::PhysDbError), kept apart from the
// host's DbError: the two numberings share small numbers (8 is "not
// supported" to the legacy driver, 13 to the host), so a legacy result
// becomes a DbError only through mapLegacyResult or the conversion below.
// The named legacy codes convert implicitly; a bare number must be wrapped
// on purpose.
class LegacyResult {
 public:
  constexpr LegacyResult() = default;
  constexpr LegacyResult(OLD_DB::PhysDbErrorCode code) : code_(code) {}
  constexpr explicit LegacyResult(OLD_DB::PhysDbError code) : code_(code) {}

  constexpr OLD_DB::PhysDbError code() const { return code_; }
  constexpr bool ok() const { return code_ == OLD_DB::physDbSuccess; }
  constexpr bool notSupported() const { return code_ == OLD_DB::physDbNotSupported; }

  friend constexpr bool operator==(LegacyResult a, LegacyResult b) { return a.code_ == b.code_; }
  friend constexpr bool operator!=(LegacyResult a, LegacyResult b) { return a.code_ != b.code_; }

 private:
  OLD_DB::PhysDbError code_ = OLD_DB::physDbSuccess;
};

// The DbError that a legacy result maps to.
DbError mapLegacyResult(LegacyResult result);

// The conversion that ends every export: maps `result`; for a non-zero code
// stores a new ErrorInfo with a copy of the message through `out` (null when
// the record cannot be allocated; the answer is then 10). `out` may be null,
// in which case no record is made.
DbError convertLegacyResult(LegacyResult result, const LegacyErrorText& text, ErrorInfo** out);
// The same for the message of a wider buffer (the logon's).
DbError convertLegacyResult(LegacyResult result, std::u16string_view message, ErrorInfo** out);

// Frees a record and every record reached through next.
void freeErrorInfo(ErrorInfo* record);

}  // namespace vldb

#endif  // VLDB_DRIVER_ERRORS_H_
