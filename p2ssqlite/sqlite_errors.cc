// SQLite results to legacy codes, and messages into the caller's buffer.

#include "sqlite_errors.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include "support/code_pages.h"
#include "support/wide_string.h"

namespace vldb::sqlite {

OLD_DB::PhysDbError legacyCodeForSqlite(int result, int systemError) {
  switch (result & 0xff) {
    case SQLITE_OK:
      return codeSuccess;
    case SQLITE_NOMEM:
      return codeOutOfMemory;
    case SQLITE_CANTOPEN:
      return systemError == EACCES || systemError == EPERM ? codeAccessDenied
                                                           : codeNotFound;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return codeLocked;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return codeNotADatabase;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
      return codeAccessDenied;
    default:
      return codeFailed;
  }
}

OLD_DB::PhysDbError report(char16_t* errorText, OLD_DB::PhysDbError code,
                           const std::string& message) {
  if (errorText == nullptr) return code;
  // SQLite's messages are UTF-8; the exact conversion keeps every character,
  // and the lenient one still gives a readable text for a broken sequence.
  std::optional<std::u16string> wide = wideFromNarrow(message.c_str(), 65001);
  std::u16string text = wide ? *wide : wideFromUtf8(message);
  std::size_t units = std::min<std::size_t>(text.size(), OLD_DB::errorTextLength - 1);
  // Never end inside a surrogate pair.
  if (units > 0 && units < text.size() && text[units - 1] >= 0xD800 &&
      text[units - 1] <= 0xDBFF) {
    --units;
  }
  std::memcpy(errorText, text.data(), units * sizeof(char16_t));
  errorText[units] = 0;
  return code;
}

OLD_DB::PhysDbError report(char16_t* errorText, const Failure& failure) {
  return report(errorText, failure.code, failure.message);
}

}  // namespace vldb::sqlite
