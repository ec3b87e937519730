// The message a legacy driver hands back with a failure: written into the
// caller's error text, the legacy interface's fixed-size UTF-16 buffer.

#ifndef VLDB_LEGACY_READING_ERROR_TEXT_H
#define VLDB_LEGACY_READING_ERROR_TEXT_H

#include <olddb/types.h>

#include <string>

namespace vldb::legacy_reading {

// Writes the UTF-8 `message` into `errorText` (may be null: nothing is
// written), cut to the buffer without splitting a surrogate pair; returns
// `code`.
OLD_DB::PhysDbError writeErrorText(char16_t* errorText, OLD_DB::PhysDbError code,
                                   const std::string& message);

}  // namespace vldb::legacy_reading

#endif
