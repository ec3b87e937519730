// The win32 backend of the platform layer: the production target, 32-bit
// Windows (and the same build under Wine).
//
// Every function is a thin layer over the system call the driver has always
// used; the work here is in making failures look as they do on posix.
// Conversions never substitute a character: best-fit mappings are switched
// off and a used default character counts as failure, and for UTF-8 (where
// the default-character arguments must be null) invalid characters are
// refused by flag.
//
// Where it cannot behave as the posix backend does:
// - Code page 0 is the system's ANSI code page (GetACP), not UTF-8.
// - File names are read into 260 bytes; a longer name reads as empty rather
//   than cut short.
// - Conversions use the system's tables, which map a few byte values that
//   glibc leaves undefined (such as 0x81 in 1252).
// - After a failed conversion the destination may hold part of the text.

#include "platform/platform.h"

#include <windows.h>

#include <climits>
#include <string>

namespace vldb::platform {

// ---- Libraries ------------------------------------------------------------

namespace {
constexpr UINT kNoErrorBoxes = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
static_assert(kNoErrorBoxes == 0x8001, "error mode of a load attempt");
static_assert(LOAD_WITH_ALTERED_SEARCH_PATH == 8, "altered search path");
}  // namespace

ModuleHandle loadLibrary(const std::string& path) {
  std::string reason;
  return loadLibraryWithReason(path, reason);
}

ModuleHandle loadLibraryWithReason(const std::string& path, std::string& reason) {
  reason.clear();
  const UINT previous = SetErrorMode(kNoErrorBoxes);
  HMODULE module =
      LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD error = module == nullptr ? GetLastError() : 0;
  SetErrorMode(previous);
  if (module != nullptr) return module;
  reason = "error " + std::to_string(error);
  wchar_t* text = nullptr;
  const DWORD units = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (units > 0 && text != nullptr) {
    std::wstring message(text, units);
    // Inserts stay unfilled; the one some texts have names the file.
    for (auto at = message.find(L"%1"); at != std::wstring::npos; at = message.find(L"%1"))
      message.replace(at, 2, L"this file");
    // The system's texts end in a line break (and often a full stop).
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.'))
      message.pop_back();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, message.c_str(),
                                          static_cast<int>(message.size()), nullptr,
                                          0, nullptr, nullptr);
    if (bytes > 0) {
      std::string utf8(static_cast<std::size_t>(bytes), '\0');
      WideCharToMultiByte(CP_UTF8, 0, message.c_str(),
                          static_cast<int>(message.size()), &utf8[0], bytes,
                          nullptr, nullptr);
      reason += ": " + utf8;
    }
  }
  if (text != nullptr) LocalFree(text);
  return nullptr;
}

void* findSymbol(ModuleHandle module, const char* name) {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeLibrary(ModuleHandle module) {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

namespace {
// An address inside this module for the system to place.
void anchorInThisModule() {}
}  // namespace

ModuleHandle currentModule() {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(
          flags, reinterpret_cast<LPCWSTR>(&anchorInThisModule), &module)) {
    return nullptr;
  }
  return module;
}

std::string moduleFileName(ModuleHandle module) {
  char buffer[MAX_PATH];
  const DWORD length =
      GetModuleFileNameA(static_cast<HMODULE>(module), buffer, MAX_PATH);
  // A name that fills the buffer was cut short (and may lack its NUL).
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(buffer, length);
}

char pathSeparator() { return '\\'; }

std::string sharedLibraryName(const std::string& stem) { return stem + ".dll"; }

// ---- Code pages -----------------------------------------------------------

namespace {
// Code page 0 named as the number it stands for, so that an ANSI code page of
// UTF-8 gets the UTF-8 rules.
UINT resolved(std::uint32_t codePage) {
  return codePage == CP_ACP ? GetACP() : static_cast<UINT>(codePage);
}
}  // namespace

int wideToNarrow(std::uint32_t codePage, const char16_t* src, int srcUnits,
                 char* dest, int destBytes) {
  if (src == nullptr || srcUnits == 0 || srcUnits < -1) return 0;
  const UINT page = resolved(codePage);
  const bool utf8 = page == CP_UTF8;
  BOOL usedDefault = FALSE;
  const int written = WideCharToMultiByte(
      page, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
      reinterpret_cast<LPCWCH>(src), srcUnits, dest, dest ? destBytes : 0,
      nullptr, utf8 ? nullptr : &usedDefault);
  return usedDefault ? 0 : written;
}

int narrowToWide(std::uint32_t codePage, const char* src, int srcBytes,
                 char16_t* dest, int destUnits) {
  if (src == nullptr || srcBytes == 0 || srcBytes < -1) return 0;
  return MultiByteToWideChar(resolved(codePage), MB_ERR_INVALID_CHARS, src,
                             srcBytes, reinterpret_cast<LPWSTR>(dest),
                             dest ? destUnits : 0);
}

bool isLeadByte(std::uint32_t codePage, unsigned char byte) {
  const UINT page = resolved(codePage);
  if (page == CP_UTF8) return false;
  return IsDBCSLeadByteEx(page, byte) != FALSE;
}

std::uint32_t conversionCodePage() { return GetACP(); }

// ---- Settings of the machine and the process --------------------------------

namespace {

// Reads the plain-string value `value` of an open key; a value of any other
// type reads as missing. Retries when the value grows between the calls.
std::optional<std::u16string> readStringValue(HKEY key, LPCWSTR value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::nullopt;
    }
    // Room for a NUL the stored value may lack.
    std::u16string text(bytes / sizeof(char16_t) + 2, u'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(char16_t));
    const LSTATUS status = RegQueryValueExW(
        key, value, nullptr, &type, reinterpret_cast<LPBYTE>(&text[0]), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    text.resize(got / sizeof(char16_t));
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::u16string> machineRegistryString(const char16_t* key,
                                                    const char16_t* value) {
  if (key == nullptr || value == nullptr) return std::nullopt;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(key), 0,
                    KEY_READ, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::u16string> text =
      readStringValue(opened, reinterpret_cast<LPCWSTR>(value));
  RegCloseKey(opened);
  return text;
}

std::optional<std::string> environmentVariable(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::string text;
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);  // NUL included
  // Retries when the value grows between the calls.
  while (size != 0) {
    text.assign(size, '\0');
    const DWORD length = GetEnvironmentVariableA(name, &text[0], size);
    if (length < size) {
      text.resize(length);
      return text;
    }
    size = length;
  }
  return std::nullopt;
}

bool setEnvironmentVariable(const char* name, const char* value) {
  if (name == nullptr || name[0] == '\0') return false;
  if (SetEnvironmentVariableA(name, value)) return true;
  // Removing a variable that is not there is no failure.
  return value == nullptr && GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

void* currentProcess() { return GetCurrentProcess(); }

// ---- Global memory ----------------------------------------------------------

GlobalHandle globalAlloc(std::uint32_t flags, std::size_t bytes) {
  return GlobalAlloc(flags, bytes);
}

void* globalLock(GlobalHandle block) {
  return block == nullptr ? nullptr : GlobalLock(block);
}

bool globalUnlock(GlobalHandle block) {
  return block != nullptr && GlobalUnlock(block) != FALSE;
}

std::size_t globalSize(GlobalHandle block) {
  return block == nullptr ? 0 : GlobalSize(block);
}

void globalFree(GlobalHandle block) {
  if (block != nullptr) GlobalFree(block);
}

}  // namespace vldb::platform
