// The tool's arguments and environment on Windows, read as UTF-16 so that
// no character is lost to the ANSI code page, and converted to UTF-8 once.

#include "process_text.h"

#include <windows.h>
#include <shellapi.h>

#include "support/wide_string.h"

namespace vldbtool {
namespace {

std::string utf8(const wchar_t* text, std::size_t units) {
  return vldb::utf8FromWide(std::u16string_view(reinterpret_cast<const char16_t*>(text), units));
}

}  // namespace

std::vector<std::string> commandArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (split == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8(split[i], wcslen(split[i])));
  LocalFree(split);
  return arguments;
}

std::optional<std::string> environmentText(const char* name) {
  std::wstring wideName;
  for (const char* c = name; *c; ++c) wideName.push_back(static_cast<wchar_t>(*c));
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);  // NUL included
  // Retries when the value grows between the calls.
  while (size != 0) {
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), &value[0], size);
    if (length < size) {
      std::string text = utf8(value.c_str(), length);
      SecureZeroMemory(&value[0], value.size() * sizeof(wchar_t));  // it may be the password
      return text;
    }
    size = length;
  }
  // A variable set to the empty string reads as 0 units too, without an error.
  if (GetLastError() == ERROR_SUCCESS) return std::string();
  return std::nullopt;
}

}  // namespace vldbtool
