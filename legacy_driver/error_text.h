// The message a legacy driver hands back with a failure: written into the
// caller's error text, the legacy interface's fixed-size UTF-16 buffer.

#ifndef VLDB_LEGACY_DRIVER_ERROR_TEXT_H
#define VLDB_LEGACY_DRIVER_ERROR_TEXT_H

#include <olddb/types.h>

#include <string>

namespace vldb::legacy_driver {

// A failure on its way to the caller's error text.
struct Failure {
  OLD_DB::PhysDbError code = OLD_DB::physDbFailed;
  std::string message;  // UTF-8
};

// Writes the UTF-8 `message` into `errorText` (may be null: nothing is
// written), cut to the buffer without splitting a surrogate pair; returns
// `code`.
OLD_DB::PhysDbError writeErrorText(char16_t* errorText, OLD_DB::PhysDbError code,
                                   const std::string& message);

inline OLD_DB::PhysDbError report(char16_t* errorText, OLD_DB::PhysDbError code,
                                  const std::string& message) {
  return writeErrorText(errorText, code, message);
}
inline OLD_DB::PhysDbError report(char16_t* errorText, const Failure& failure) {
  return writeErrorText(errorText, failure.code, failure.message);
}
// A request the driver refuses: a null argument, a handle or record not its own.
inline OLD_DB::PhysDbError invalid(char16_t* errorText, const std::string& message) {
  return writeErrorText(errorText, OLD_DB::physDbInvalidRequest, message);
}

}  // namespace vldb::legacy_driver

#endif
