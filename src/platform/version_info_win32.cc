// The version resource of a file through the system's version library.

#include <windows.h>

#include <vector>

#include "platform/platform.h"
#include "platform/version_info.h"

namespace vldb::platform {
namespace {

std::string dotted(DWORD high, DWORD low) {
  return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
         std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

// The length -1 makes the conversion include the NUL, which is cut off at the end: a path of 5
// ASCII characters takes 6 units and ends with size 5. An empty result means failure or an empty
// path, and the caller gives no answer for either.
std::u16string wide(const std::string& narrow, std::uint32_t codePage) {
  int units = narrowToWide(codePage, narrow.c_str(), -1, nullptr, 0);
  if (units <= 0) return {};
  std::u16string text(static_cast<std::size_t>(units), u'\0');
  if (narrowToWide(codePage, narrow.c_str(), -1, text.data(), units) != units) return {};
  text.resize(static_cast<std::size_t>(units - 1));
  return text;
}

std::string utf8(const wchar_t* text, UINT units) {
  if (!text || units == 0) return {};
  // The value's length counts its NUL.
  while (units > 0 && text[units - 1] == L'\0') --units;
  const auto* source = reinterpret_cast<const char16_t*>(text);
  // The explicit length keeps the NUL out of the count, so the string needs no trimming
  // afterwards.
  int bytes = wideToNarrow(65001, source, static_cast<int>(units), nullptr, 0);
  if (bytes <= 0) return {};
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  if (wideToNarrow(65001, source, static_cast<int>(units), narrow.data(), bytes) != bytes) return {};
  return narrow;
}

// Four lower-case hex digits, as the string table's block names are written.
std::wstring hex4(WORD value) {
  std::wstring digits(4, L'0');
  // Fills from the right, lowest digit first: 0x0409 yields 9, 0, 4, 0 and reads "0409".
  for (int i = 3; i >= 0; --i, value >>= 4) digits[i] = L"0123456789abcdef"[value & 0xF];
  return digits;
}

}  // namespace

std::optional<VersionInfo> fileVersionInfo(const std::string& path) {
  std::u16string file = wide(path, conversionCodePage());
  if (file.empty()) return std::nullopt;
  auto name = reinterpret_cast<LPCWSTR>(file.c_str());
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(name, &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(name, 0, size, data.data())) return std::nullopt;

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      !fixed || length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD)
    return std::nullopt;
  VersionInfo info;
  info.fileVersion = dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  info.productVersion = dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS);

  // The description in the file's first language, as the system's file
  // properties show it.
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&translations), &length) &&
      translations && length >= sizeof(Translation)) {
    // Language 0x0409 with code page 0x04B0 selects the block named 040904b0.
    std::wstring key = L"\\StringFileInfo\\" + hex4(translations[0].language) +
                       hex4(translations[0].codePage) + L"\\FileDescription";
    wchar_t* description = nullptr;
    if (VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&description), &length))
      info.description = utf8(description, length);
  }
  return info;
}

}  // namespace vldb::platform
