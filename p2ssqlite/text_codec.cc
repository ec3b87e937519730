// Code-page conversions of the SQLite legacy driver.

#include "text_codec.h"

#include "support/code_pages.h"

namespace vldb::sqlite {
namespace {

constexpr std::uint32_t kUtf8 = 65001;

}  // namespace

void TextCodec::setLanguage(const char* languageCode) {
  // Language codes are ASCII; widening byte by byte is their exact UTF-16
  // form, and anything else simply matches no row of the table.
  std::u16string wide;
  if (languageCode != nullptr) {
    for (const char* p = languageCode; *p; ++p) {
      wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
  }
  codePage_.store(codePageForLanguage(wide.c_str()), std::memory_order_release);
}

std::optional<std::string> TextCodec::toUtf8(const char* narrow) const {
  if (narrow == nullptr) return std::nullopt;
  std::optional<std::u16string> wide = wideFromNarrow(narrow, codePage());
  if (!wide) return std::nullopt;
  if (wide->empty()) return std::string();
  return narrowFromWide(wide->c_str(), kUtf8);
}

std::optional<std::string> TextCodec::toNarrow(const std::string& utf8) const {
  if (utf8.empty()) return std::string();
  std::optional<std::u16string> wide = wideFromNarrow(utf8.c_str(), kUtf8);
  if (!wide) return std::nullopt;
  return narrowFromWide(wide->c_str(), codePage());
}

}  // namespace vldb::sqlite
