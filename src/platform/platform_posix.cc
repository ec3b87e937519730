// The posix backend of the platform layer: native Linux builds and their tests.
//
// Libraries come from dlopen, code pages from iconv (glibc charsets; each
// thread opens a converter once and keeps it), the machine-wide registry is
// stood in for by environment variables, and global memory is the
// header-prefixed block of include/vldb/global_memory.h.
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
  std::string reason;
  return loadLibraryWithReason(path, reason);
}

ModuleHandle loadLibraryWithReason(const std::string& path, std::string& reason) {
  reason.clear();
  // dlopen takes an empty path for the program itself; no library has it.
  if (path.empty()) return nullptr;
  ModuleHandle module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // Read at once: the text belongs to this thread's last dl call.
    if (const char* text = dlerror()) reason = text;
  }
  return module;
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

// Opening a converter costs far more than a short conversion, so each thread
// keeps the converters it has used open for its lifetime: one per charset and
// direction. A converter is used by one conversion at a time (its own
// thread's) and is reset to its initial state after every use, also after a
// failure, so no shift state carries over from one text to the next.
class ConverterCache {
 public:
  ConverterCache() = default;
  ConverterCache(const ConverterCache&) = delete;
  ConverterCache& operator=(const ConverterCache&) = delete;
  ~ConverterCache() {
    for (std::size_t i = 0; i < used_; ++i) iconv_close(entries_[i].cd);
  }

  // The open converter from `from` to `to` (charsets of charsetOf or the
  // UTF-16 one, compared by address), or null when iconv cannot open it.
  iconv_t* find(const char* from, const char* to) {
    for (std::size_t i = 0; i < used_; ++i) {
      if (entries_[i].from == from && entries_[i].to == to) return &entries_[i].cd;
    }
    if (used_ == kCapacity) return nullptr;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    entries_[used_] = {from, to, cd};
    return &entries_[used_++].cd;
  }

 private:
  struct Entry {
    const char* from;
    const char* to;
    iconv_t cd;
  };
  // Both directions of every charset charsetOf names.
  static constexpr std::size_t kCapacity = 32;
  Entry entries_[kCapacity] = {};
  std::size_t used_ = 0;
};

// One conversion's use of a cached converter; resets it when done.
class Converter {
 public:
  Converter(const char* from, const char* to) {
    static thread_local ConverterCache cache;
    iconv_t* cd = cache.find(from, to);
    if (cd != nullptr) {
      cd_ = *cd;
    } else {
      // Every charset has its place in the cache; this is only a safety net.
      cd_ = iconv_open(to, from);
      owned_ = true;
    }
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (!valid()) return;
    if (owned_) {
      iconv_close(cd_);
    } else {
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of the input as fits into the output, advancing both;
  // with a null `in` writes the final shift sequence. False on an invalid or
  // cut-off sequence or a character without a form in the target; E2BIG
  // (output full) is reported through `full`.
  bool step(const char** in, size_t* inLeft, char** out, size_t* outLeft, bool& full) {
    full = false;
    size_t result = iconv(cd_, const_cast<char**>(in), inLeft, out, outLeft);
    if (result != static_cast<size_t>(-1)) return true;
    full = errno == E2BIG;
    return full;
  }

 private:
  iconv_t cd_;
  bool owned_ = false;
};

// Converts `inBytes` bytes of `in` into `out` of `outBytes`. Returns the
// bytes written, or -1 on failure: no default character is ever substituted,
// and an output that does not fit fails as well.
long convertInto(const char* from, const char* to, const char* in, size_t inBytes,
                 char* out, size_t outBytes) {
  Converter converter(from, to);
  if (!converter.valid()) return -1;
  char* outPtr = out;
  size_t outLeft = outBytes;
  bool full = false;
  if (!converter.step(&in, &inBytes, &outPtr, &outLeft, full) || full) return -1;
  if (!converter.step(nullptr, nullptr, &outPtr, &outLeft, full) || full) return -1;
  return static_cast<long>(outBytes - outLeft);
}

// True when `narrow` converts back from `charset` to exactly the UTF-16
// bytes `wide`. Converts in chunks on the stack, so it costs no allocation.
bool convertsBackUnchanged(const char* charset, const char* narrow, size_t narrowBytes,
                           const char* wide, size_t wideBytes) {
  Converter converter(charset, kUtf16Charset);
  if (!converter.valid()) return false;
  char chunk[512];
  size_t compared = 0;
  bool flushing = false;
  for (;;) {
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    bool full = false;
    bool ok = flushing ? converter.step(nullptr, nullptr, &outPtr, &outLeft, full)
                       : converter.step(&narrow, &narrowBytes, &outPtr, &outLeft, full);
    if (!ok) return false;
    size_t produced = sizeof chunk - outLeft;
    if (produced > wideBytes - compared ||
        std::memcmp(chunk, wide + compared, produced) != 0) {
      return false;
    }
    compared += produced;
    if (full) continue;
    if (flushing) break;
    flushing = narrowBytes == 0;
  }
  return compared == wideBytes;
}

}  // namespace

int wideToNarrow(std::uint32_t codePage, const char16_t* src, int srcUnits,
                 char* dest, int destBytes) {
  const char* charset = charsetOf(codePage);
  if (charset == nullptr || src == nullptr || srcUnits == 0 || srcUnits < -1 ||
      destBytes < 0) {
    return 0;
  }
  size_t units = srcUnits == -1 ? std::char_traits<char16_t>::length(src) + 1
                                : static_cast<size_t>(srcUnits);
  if (dest == nullptr || destBytes == 0) {
    // The size needed: no charset here needs more than three bytes a unit.
    if (units > static_cast<size_t>(INT_MAX) / 3) return 0;
    std::string scratch(3 * units, '\0');
    return wideToNarrow(codePage, src, srcUnits, &scratch[0],
                        static_cast<int>(scratch.size()));
  }
  const char* wide = reinterpret_cast<const char*>(src);
  const size_t wideBytes = units * sizeof(char16_t);
  long written = convertInto(kUtf16Charset, charset, wide, wideBytes, dest,
                             static_cast<size_t>(destBytes));
  if (written < 0) return 0;
  // glibc maps a few characters approximately (U+00A5 to 0x5C in 932); the
  // system conversion without best fit refuses them, and so does this one:
  // only text that converts back unchanged counts as converted. UTF-8 has no
  // approximate forms, so its text needs no second pass.
  if (std::strcmp(charset, "UTF-8") != 0 &&
      !convertsBackUnchanged(charset, dest, static_cast<size_t>(written), wide,
                             wideBytes)) {
    return 0;
  }
  return static_cast<int>(written);
}

int narrowToWide(std::uint32_t codePage, const char* src, int srcBytes,
                 char16_t* dest, int destUnits) {
  const char* charset = charsetOf(codePage);
  if (charset == nullptr || src == nullptr || srcBytes == 0 || srcBytes < -1 ||
      destUnits < 0) {
    return 0;
  }
  size_t bytes = srcBytes == -1 ? std::strlen(src) + 1
                                : static_cast<size_t>(srcBytes);
  if (dest == nullptr || destUnits == 0) {
    // The size needed: no byte yields more than one UTF-16 unit.
    if (bytes > static_cast<size_t>(INT_MAX)) return 0;
    std::u16string scratch(bytes, u'\0');
    return narrowToWide(codePage, src, srcBytes, &scratch[0],
                        static_cast<int>(scratch.size()));
  }
  long written = convertInto(charset, kUtf16Charset, src, bytes,
                             reinterpret_cast<char*>(dest),
                             static_cast<size_t>(destUnits) * sizeof(char16_t));
  if (written < 0) return 0;
  return static_cast<int>(static_cast<size_t>(written) / sizeof(char16_t));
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
