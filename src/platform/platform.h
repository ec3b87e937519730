// What an operating system must provide to the driver, declared once.
//
// Everything above this layer is written against these functions only; this is
// the one header behind which <windows.h>, <dlfcn.h> and <iconv.h> live. There
// are two backends: platform_win32.cc (the production target, 32-bit Windows)
// and platform_posix.cc (native Linux builds and their tests). The driver
// reaches the library, module-name, environment and registry functions
// through Env (env.h), the one interface a test substitutes.
//
// Thread safety: every function may be called from several threads at once.
// None of them keeps state of its own beyond what the operating system keeps
// (loaded libraries, the process error mode while one load attempt runs),
// except the posix code-page converters, which each thread keeps open for
// itself so that a conversion does not pay for opening one.

#ifndef VLDB_PLATFORM_PLATFORM_H_
#define VLDB_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vldb::platform {

// A loaded library (HMODULE on Windows, a dlopen handle on posix).
using ModuleHandle = void*;

// ---- Libraries ------------------------------------------------------------

// One load attempt of the library at `path` (narrow text in the platform's
// conversion code page). Windows: critical-error and open-file boxes are
// suppressed for the attempt (error mode 0x8001, the previous mode restored)
// and the altered search path is used, so the library's own dependencies are
// searched for in its directory first. Posix: dlopen of the path as given.
// Returns null when the library cannot be loaded.
ModuleHandle loadLibrary(const std::string& path);

// The same attempt; when it fails, `reason` receives the loader's own account
// as UTF-8 (posix: dlerror; Windows: the system's text for the error code,
// with the code), empty when the loader gives none.
ModuleHandle loadLibraryWithReason(const std::string& path, std::string& reason);

// Address of the export `name`, or null. REQUIRES: module is not null.
void* findSymbol(ModuleHandle module, const char* name);

// Gives a library back. A null module does nothing.
void freeLibrary(ModuleHandle module);

// The library (or program) that contains this code.
ModuleHandle currentModule();

// Full file name of `module` as narrow text in the platform's conversion
// code page; null means the main program. Empty when it cannot be read.
std::string moduleFileName(ModuleHandle module);

// The character that separates directories in moduleFileName's answers
// ('\\' on Windows, '/' on posix).
char pathSeparator();

// Conventional file name of a shared library called `stem` ("abc" ->
// "abc.dll" on Windows, "abc.so" on posix).
std::string sharedLibraryName(const std::string& stem);

// ---- Code pages -----------------------------------------------------------

// Code page 0 is the system's default ANSI code page; on posix that is UTF-8.
// 65001 is UTF-8 on both backends.

// Converts UTF-16 to narrow text in `codePage` without a default character,
// like the platform conversion: `srcUnits` is the source length in UTF-16
// units, or -1 for a NUL-terminated source (the NUL is converted too). With a
// null `dest` or a `destBytes` of 0 the answer is the size needed. Returns
// the number of bytes written (or needed), 0 on failure: a character that has
// no form in the code page, a code page the platform does not know, or a
// destination that is too small. After a failure the destination's contents
// are unspecified.
int wideToNarrow(std::uint32_t codePage, const char16_t* src, int srcUnits,
                 char* dest, int destBytes);

// The other direction: narrow text in `codePage` to UTF-16; sizes in UTF-16
// units. Invalid sequences fail (0).
int narrowToWide(std::uint32_t codePage, const char* src, int srcBytes,
                 char16_t* dest, int destUnits);

// True when `byte` starts a two-byte character in `codePage` (932, 936, 949,
// 950); false for every single-byte code page and for UTF-8.
bool isLeadByte(std::uint32_t codePage, unsigned char byte);

// The code page in which the platform converts file names (the thread's ANSI
// code page on Windows; 65001 on posix).
std::uint32_t conversionCodePage();

// ---- Settings of the machine and the process --------------------------------

// A string value of the machine-wide registry: `value` under `key` (below
// HKEY_LOCAL_MACHINE), read only when it has the plain string type. Posix
// has no registry: the answer is the environment variable named "VLDB_"
// followed by `value` in upper case (CommonFiles -> VLDB_COMMONFILES), the
// same for every key. Empty optional when the key or value is missing.
std::optional<std::u16string> machineRegistryString(const char16_t* key,
                                                    const char16_t* value);

// The environment variable `name`, or an empty optional when it is not set.
std::optional<std::string> environmentVariable(const char* name);

// Sets the environment variable `name` of this process to `value` (a null
// value removes it), as environmentVariable reads it back. True on success.
// For tests and tools that prepare the environment a load relies on.
bool setEnvironmentVariable(const char* name, const char* value);

// The current-process handle (a pseudo handle on Windows).
void* currentProcess();

// ---- Global memory ----------------------------------------------------------
// Blob values travel as movable global-memory blocks. On posix a block is a
// header-prefixed allocation over malloc with the same layout in every module
// (see include/vldb/global_memory.h), so a block that one module allocates is
// freed correctly by another.

using GlobalHandle = void*;

constexpr std::uint32_t kGlobalMovable = 0x0002;
constexpr std::uint32_t kGlobalZeroInit = 0x0040;
constexpr std::uint32_t kGlobalShare = 0x2000;

GlobalHandle globalAlloc(std::uint32_t flags, std::size_t bytes);
void* globalLock(GlobalHandle block);       // null on failure
bool globalUnlock(GlobalHandle block);      // true while still locked
std::size_t globalSize(GlobalHandle block); // 0 on failure
void globalFree(GlobalHandle block);        // a null block does nothing

}  // namespace vldb::platform

#endif  // VLDB_PLATFORM_PLATFORM_H_
