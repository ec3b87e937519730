// The posix backend of the platform layer: native Linux builds and their tests.
//
// Libraries come from dlopen, code pages from iconv (glibc charsets), the
// machine-wide registry is stood in for by environment variables, and global
// memory is the header-prefixed block of include/vldb/global_memory.h.
//
// Where it cannot behave as the win32 backend does:
// - Code page 0 is UTF-8 here; on Windows it is the system's ANSI code page.
// - A load attempt has no altered search path: a library's own dependencies
//   are found through its run path and the loader's usual directories.
// - File names are not limited to 260 bytes.
// - The glibc tables are used as they stand: the few byte values that Windows
//   maps to a character and glibc leaves undefined (such as 0x81 in 1252)
//   fail to convert here.

#include "platform/platform.h"

#include <dlfcn.h>
#include <iconv.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vldb/global_memory.h"

namespace vldb::platform {

// ---- Libraries ------------------------------------------------------------

ModuleHandle loadLibrary(const std::string& path) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* findSymbol(ModuleHandle module, const char* name) {
  return dlsym(module, name);
}

void freeLibrary(ModuleHandle module) {
  if (module != nullptr) dlclose(module);
}

namespace {
// An address inside this module for dladdr to place.
void anchorInThisModule() {}
}  // namespace

ModuleHandle currentModule() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&anchorInThisModule), &info) != 0 &&
      info.dli_fname != nullptr) {
    // RTLD_NOLOAD only finds the object that is already loaded; closing the
    // extra reference at once leaves its count as it was, since the object
    // stays loaded for as long as this code runs.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
      dlclose(handle);
      return handle;
    }
  }
  // The main program's own code: its handle is the program's.
  void* program = dlopen(nullptr, RTLD_NOW);
  if (program != nullptr) dlclose(program);
  return program;
}

namespace {
std::string programFileName() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(length));
}
}  // namespace

std::string moduleFileName(ModuleHandle module) {
  if (module == nullptr) return programFileName();
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  // The main program's entry in the link map has an empty name.
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    return programFileName();
  }
  // A library loaded by a relative path keeps that path; the name is made
  // full without resolving links, since a driver installed as a link to
  // another file name must still see its own name.
  std::string name = map->l_name;
  if (name[0] != '/') {
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr) return {};
    if (name.compare(0, 2, "./") == 0) name.erase(0, 2);
    name = std::string(directory) + "/" + name;
  }
  return name;
}

char pathSeparator() { return '/'; }

std::string sharedLibraryName(const std::string& stem) { return stem + ".so"; }

// ---- Code pages -----------------------------------------------------------

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* kUtf16Charset = "UTF-16LE";
#else
constexpr const char* kUtf16Charset = "UTF-16BE";
#endif

// The glibc charset of a code page, or null for one this backend lacks.
const char* charsetOf(std::uint32_t codePage) {
  static const char* const kIso8859[] = {
      "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5",
      "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9"};
  switch (codePage) {
    case 0:
    case 65001: return "UTF-8";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1252: return "CP1252";
    case 28605: return "ISO-8859-15";
    default: break;
  }
  if (codePage >= 28591 && codePage <= 28599) return kIso8859[codePage - 28591];
  return nullptr;
}

// Converts `inBytes` bytes from one charset to another into `out`. Fails on
// the first character without a form in the target or an invalid or cut-off
// sequence: no default character is ever substituted.
bool convertBytes(const char* from, const char* to, const char* in,
                  size_t inBytes, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(inBytes * 2 + 16, '\0');
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = inBytes;
  size_t used = 0;
  bool flushing = false;  // the input is done; the final shift state is due
  bool ok = true;
  for (;;) {
    char* outPtr = &out[used];
    size_t outLeft = out.size() - used;
    size_t result = flushing
                        ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                        : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    used = out.size() - outLeft;
    if (result != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = inLeft == 0;
      continue;
    }
    if (errno != E2BIG) {
      ok = false;
      break;
    }
    out.resize(out.size() * 2);
  }
  iconv_close(cd);
  out.resize(ok ? used : 0);
  return ok;
}

// Copies a finished conversion into the caller's buffer as the platform
// conversion does: the size needed when there is no buffer, 0 when the
// buffer is too small.
int deliver(const std::string& converted, size_t unitSize, void* dest,
            int destUnits) {
  size_t units = converted.size() / unitSize;
  if (units > static_cast<size_t>(INT_MAX)) return 0;
  if (dest == nullptr || destUnits == 0) return static_cast<int>(units);
  if (destUnits < 0 || units > static_cast<size_t>(destUnits)) return 0;
  std::memcpy(dest, converted.data(), converted.size());
  return static_cast<int>(units);
}

}  // namespace

int wideToNarrow(std::uint32_t codePage, const char16_t* src, int srcUnits,
                 char* dest, int destBytes) {
  const char* charset = charsetOf(codePage);
  if (charset == nullptr || src == nullptr || srcUnits == 0 || srcUnits < -1) {
    return 0;
  }
  size_t units = srcUnits == -1 ? std::char_traits<char16_t>::length(src) + 1
                                : static_cast<size_t>(srcUnits);
  const char* wide = reinterpret_cast<const char*>(src);
  const size_t wideBytes = units * sizeof(char16_t);
  std::string converted;
  if (!convertBytes(kUtf16Charset, charset, wide, wideBytes, converted)) {
    return 0;
  }
  // glibc maps a few characters approximately (U+00A5 to 0x5C in 932); the
  // system conversion without best fit refuses them, and so does this one:
  // only text that converts back unchanged counts as converted.
  std::string back;
  if (!convertBytes(charset, kUtf16Charset, converted.data(), converted.size(),
                    back) ||
      back.compare(0, std::string::npos, wide, wideBytes) != 0) {
    return 0;
  }
  return deliver(converted, 1, dest, destBytes);
}

int narrowToWide(std::uint32_t codePage, const char* src, int srcBytes,
                 char16_t* dest, int destUnits) {
  const char* charset = charsetOf(codePage);
  if (charset == nullptr || src == nullptr || srcBytes == 0 || srcBytes < -1) {
    return 0;
  }
  size_t bytes = srcBytes == -1 ? std::strlen(src) + 1
                                : static_cast<size_t>(srcBytes);
  std::string converted;
  if (!convertBytes(charset, kUtf16Charset, src, bytes, converted)) return 0;
  return deliver(converted, sizeof(char16_t), dest, destUnits);
}

bool isLeadByte(std::uint32_t codePage, unsigned char byte) {
  switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) ||
                     (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

std::uint32_t conversionCodePage() { return 65001; }

// ---- Settings of the machine and the process --------------------------------

std::optional<std::u16string> machineRegistryString(const char16_t* key,
                                                    const char16_t* value) {
  if (key == nullptr || value == nullptr) return std::nullopt;
  std::u16string wideName = u"VLDB_";
  for (const char16_t* c = value; *c != 0; ++c) {
    wideName += (*c >= u'a' && *c <= u'z') ? char16_t(*c - u'a' + u'A') : *c;
  }
  char name[256];
  if (wideToNarrow(65001, wideName.c_str(), -1, name, sizeof name) == 0) {
    return std::nullopt;
  }
  std::optional<std::string> text = environmentVariable(name);
  if (!text) return std::nullopt;
  if (text->empty()) return std::u16string();
  std::u16string result(text->size() + 1, u'\0');
  int units = narrowToWide(65001, text->c_str(), -1, &result[0],
                           static_cast<int>(result.size()));
  if (units == 0) return std::nullopt;
  result.resize(static_cast<size_t>(units) - 1);
  return result;
}

std::optional<std::string> environmentVariable(const char* name) {
  if (name == nullptr) return std::nullopt;
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool setEnvironmentVariable(const char* name, const char* value) {
  if (name == nullptr || name[0] == '\0') return false;
  if (value == nullptr) return unsetenv(name) == 0;
  return setenv(name, value, 1) == 0;
}

// The same value as the Windows pseudo handle of the current process.
void* currentProcess() { return reinterpret_cast<void*>(static_cast<intptr_t>(-1)); }

// ---- Global memory ----------------------------------------------------------

GlobalHandle globalAlloc(std::uint32_t flags, std::size_t bytes) {
  return globalBlockAlloc(flags, bytes);
}

void* globalLock(GlobalHandle block) { return globalBlockLock(block); }

bool globalUnlock(GlobalHandle block) { return globalBlockUnlock(block); }

std::size_t globalSize(GlobalHandle block) { return globalBlockSize(block); }

void globalFree(GlobalHandle block) { globalBlockFree(block); }

}  // namespace vldb::platform
