// Code-page conversions of the legacy drivers.

#include "text_codec.h"

#include <cstring>

#include "support/code_pages.h"

namespace vldb::legacy_driver {
namespace {

constexpr std::uint32_t kUtf8 = 65001;

// Whether `codePage` writes every ASCII character as its own byte, both
// ways; most do, a few (UTF-16, UTF-7, EBCDIC) do not.
bool writesAsciiAsItIs(std::uint32_t codePage) {
  std::string ascii;
  std::u16string wide;
  for (int c = 1; c < 0x80; ++c) {
    ascii += static_cast<char>(c);
    wide += static_cast<char16_t>(c);
  }
  return narrowFromWide(wide.c_str(), codePage) == ascii &&
         wideFromNarrow(ascii.c_str(), codePage) == wide;
}

bool isAscii(const char* text, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

thread_local TextCodec::ThreadLanguage TextCodec::thread_;

void TextCodec::setLanguage(const char* languageCode) {
  // Every call of every export names its language again, nearly always the
  // one it named last: the table is searched only when the code changes.
  // (The code page depends on the code alone, so one answer per thread holds
  // for every codec.)
  ThreadLanguage& mine = thread_;
  const char* code = languageCode != nullptr ? languageCode : "";
  if (!mine.known || std::strcmp(mine.lastCode, code) != 0) {
    // Language codes are ASCII; widening byte by byte is their exact UTF-16
    // form, and anything else simply matches no row of the table.
    std::u16string wide;
    for (const char* p = code; *p; ++p) {
      wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    const std::uint32_t codePage = codePageForLanguage(wide.c_str());
    // A code too long to keep is looked up every time.
    mine.known = wide.size() < sizeof mine.lastCode;
    if (mine.known) std::memcpy(mine.lastCode, code, wide.size() + 1);
    // The ASCII check runs only when the code page changes.
    if (mine.state == 0 || codePage != static_cast<std::uint32_t>(mine.state)) {
      const std::uint64_t keeps = writesAsciiAsItIs(codePage) ? kKeepsAscii : 0;
      mine.state = codePage | keeps | kNamed;
    }
  }
  if (state_.load(std::memory_order_relaxed) != mine.state)
    state_.store(mine.state, std::memory_order_release);
}

std::optional<std::string> TextCodec::toUtf8(const char* narrow) const {
  if (narrow == nullptr) return std::nullopt;
  // Names are mostly ASCII, which is UTF-8 as it stands: the common case
  // costs a copy, not two conversions.
  const std::size_t bytes = std::strlen(narrow);
  if (keepsAscii() && isAscii(narrow, bytes)) return std::string(narrow, bytes);
  std::optional<std::u16string> wide = wideFromNarrow(narrow, codePage());
  if (!wide) return std::nullopt;
  if (wide->empty()) return std::string();
  return narrowFromWide(wide->c_str(), kUtf8);
}

std::optional<std::string> TextCodec::toNarrow(const std::string& utf8) const {
  if (utf8.empty()) return std::string();
  if (keepsAscii() && isAscii(utf8.data(), utf8.size())) return utf8;
  std::optional<std::u16string> wide = wideFromNarrow(utf8.c_str(), kUtf8);
  if (!wide) return std::nullopt;
  return narrowFromWide(wide->c_str(), codePage());
}

}  // namespace vldb::legacy_driver
