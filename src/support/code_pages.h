// The one code page of the driver's narrow text, and the conversions into it.
//
// The host speaks UTF-16 and the legacy driver narrow text. Every conversion
// between them uses the current code page, chosen from the process language
// by a fixed table of language codes (first matching row wins). The process
// language lives in a ProcessLanguage; the conversions are thin layers over
// the platform conversion that never substitute a default character, so an
// unconvertible character makes the whole conversion fail (null). A text made
// only of characters below 0x80, in a code page that maps those to bytes of
// the same value, is widened or narrowed directly, with the same result.
// Most names and descriptions of a catalog are such texts.

#ifndef VLDB_SUPPORT_CODE_PAGES_H_
#define VLDB_SUPPORT_CODE_PAGES_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vldb {

// One row of the language table: a code looked for anywhere in the
// upper-cased process language, and the code page it selects.
struct CodePageRow {
  const char16_t* language;
  std::uint32_t codePage;
};

// The rows of the language table in their order of precedence.
struct CodePageRows {
  const CodePageRow* rows;
  std::size_t count;

  const CodePageRow* begin() const { return rows; }
  const CodePageRow* end() const { return rows + count; }
  std::size_t size() const { return count; }
  const CodePageRow& operator[](std::size_t i) const { return rows[i]; }
};
CodePageRows codePageTable();

// The code page of the first row whose code occurs in the upper-cased
// `language`; 0 (the system's default code page) when `language` is null or
// empty or no row matches.
std::uint32_t codePageForLanguage(const char16_t* language);

// The process language and the code page it selects. The owner replaces the
// language under its own lock; any thread may ask for the code page at any
// time without a lock and gets the one of either the old or the new
// language, never a mixture.
class ProcessLanguage {
 public:
  ProcessLanguage() = default;
  ProcessLanguage(const ProcessLanguage&) = delete;
  ProcessLanguage& operator=(const ProcessLanguage&) = delete;

  // Stores a copy of `language` (null: no language) and computes its code
  // page once. REQUIRES: the owner's lock is held.
  void replace(const char16_t* language);

  // The stored language, null when there is none. REQUIRES: the owner's lock
  // is held (the text may be replaced otherwise).
  const char16_t* language() const;

  std::uint32_t currentCodePage() const {
    return codePage_.load(std::memory_order_acquire);
  }

 private:
  std::optional<std::u16string> language_;
  std::atomic<std::uint32_t> codePage_{0};
};

// Whether `codePage` gives every character below 0x80 the one byte of the
// same value and back, so that text made only of those converts unit for
// byte without the platform. True for every code page of the language table,
// and for the system's default code page (0) when it is one of those or
// another Windows ANSI code page; false for everything else, such as the
// EBCDIC and the national 7-bit code pages, which give some of these bytes
// other characters.
bool asciiIsIdentity(std::uint32_t codePage);

// Converts the NUL-terminated `src` into `dest` of `destBytes` bytes in
// `codePage`, its NUL included. Returns `dest`, or null when either pointer
// is null, the buffer is empty or too small, or a character has no form in
// the code page. Whenever `dest` is a non-empty buffer its first byte is
// zeroed first, so a failed conversion leaves an empty text.
char* narrowFromWide(char* dest, const char16_t* src, std::size_t destBytes,
                     std::uint32_t codePage);

// The other direction; `destUnits` counts UTF-16 units.
char16_t* wideFromNarrow(char16_t* dest, const char* src,
                         std::size_t destUnits, std::uint32_t codePage);

// Buffer sizes that always suffice: bytes for the narrow form of `units`
// UTF-16 units (UTF-8 needs up to three bytes for one unit), and UTF-16 units
// for the wide form of `bytes` narrow bytes; both count the NUL.
std::size_t narrowBufferBytes(std::size_t units);

// Bytes of the character that starts `text` in `codePage`, given that
// `available` bytes follow (at least 1): 2 for a double-byte character, the
// whole sequence of a UTF-8 character, 1 otherwise (also for a lead byte
// without its trail). Code that cuts narrow text steps by this, so it never
// splits a character.
std::size_t narrowCharacterLength(const char* text, std::size_t available,
                                  std::uint32_t codePage);
std::size_t wideBufferUnits(std::size_t bytes);

// The same conversions into strings sized by the rules above; an empty
// optional where the exact forms give null.
std::optional<std::string> narrowFromWide(const char16_t* src,
                                          std::uint32_t codePage);
std::optional<std::u16string> wideFromNarrow(const char* src,
                                             std::uint32_t codePage);

}  // namespace vldb

#endif  // VLDB_SUPPORT_CODE_PAGES_H_
