// Small helpers for the host's UTF-16 text (char16_t, never wchar_t).
//
// Lengths and copies of possibly-null NUL-terminated strings, UTF-8 forms
// for logging and tests, and case-insensitive comparison with a case
// mapping of our own, so that both platforms compare names identically
// whatever the C library's locale says; and a directory as the start of the
// file names in it.

#ifndef VLDB_SUPPORT_WIDE_STRING_H_
#define VLDB_SUPPORT_WIDE_STRING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vldb {

// Units before the NUL; 0 for a null string.
std::size_t wideLength(const char16_t* text);

// A view of a possibly-null NUL-terminated string (null gives an empty view).
std::u16string_view wideView(const char16_t* text);

// An owning copy of a possibly-null NUL-terminated string.
std::u16string wideString(const char16_t* text);

// UTF-8 from UTF-16 and back, written out by hand. A lone surrogate, or an
// invalid UTF-8 sequence, becomes U+FFFD: these forms are for logs and tests,
// never for text that goes to the legacy driver (see code_pages.h for that).
std::string utf8FromWide(std::u16string_view text);
std::u16string wideFromUtf8(std::string_view text);

// Simple one-to-one case mapping of Latin (Basic, Latin-1, Extended-A and -B,
// Extended Additional), Greek, Cyrillic and Armenian. Only pairs that map to
// each other both ways are included, so no letter outside ASCII ever turns
// into an ASCII one (dotless i and long s stay as they are). Other units,
// surrogates included, are returned unchanged.
char16_t toUpperCase(char16_t unit);
char16_t toLowerCase(char16_t unit);
std::u16string upperCase(std::u16string_view text);

// Compares unit by unit after mapping both sides to lower case: negative,
// zero or positive.
int compareNoCase(std::u16string_view a, std::u16string_view b);
bool equalsNoCase(std::u16string_view a, std::u16string_view b);

// A directory as the start of the file names in it: a directory that does not
// end in '\\' or '/' gets the platform's separator; an empty one (the current
// directory, or the system's search) stays empty.
std::u16string withTrailingSeparator(std::u16string directory);

}  // namespace vldb

#endif  // VLDB_SUPPORT_WIDE_STRING_H_
