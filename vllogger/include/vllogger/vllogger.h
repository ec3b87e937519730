// The interface of the logging library vllogger: its eight entry points.
//
// The driver does not link against the library; it finds it through the
// machine-wide "CommonFiles" setting, loads it at run time and binds these
// names one by one (src/support/logging.cc). The library implements them
// (vllogger/vllogger.cc). Both sides include this header, so the function
// types cannot drift apart.
//
// Calling conventions: InitializeLogger is caller-cleans (cdecl); every other
// entry point uses the platform's standard convention (stdcall on 32-bit
// Windows, the default elsewhere), the convention the driver uses for all of
// its own interfaces. Names are exported undecorated on Windows.
//
// Text: source names and expressions are narrow; trace text is UTF-16
// (char16_t). Every entry point may be called from several threads at once.

#ifndef VLLOGGER_VLLOGGER_H_
#define VLLOGGER_VLLOGGER_H_

#include <cstdarg>
#include <cstdint>

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define VLLOGGER_API __stdcall
#define VLLOGGER_CDECL __cdecl
#else
#define VLLOGGER_API
#define VLLOGGER_CDECL
#endif

// Windows: a .def file names the exports (undecorated); elsewhere a version
// script keeps every other symbol local.
#if defined(_WIN32)
#define VLLOGGER_EXPORT
#else
#define VLLOGGER_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Reads the library's settings, opens the log file and stores into
// *assertionFlag whether assertion records are wanted (1) or not (0).
// `level` < 0 keeps the configured level, otherwise it replaces it;
// `options` is reserved (0). Returns 1 when a log file is open, else 0.
typedef int(VLLOGGER_CDECL* InitializeLoggerFn)(std::uint8_t* assertionFlag,
                                                std::int32_t level,
                                                std::int32_t options);

// Writes one assertion record: the failed expression at source and line.
typedef void(VLLOGGER_API* AssertToLogfileFn)(const char* source,
                                              std::int32_t line,
                                              const char* expression);

// Writes one trace line with UTF-16 text when `level` is at most the
// configured level.
typedef void(VLLOGGER_API* RuntimeInfoToLogfileFn)(const char* source,
                                                   std::int32_t line,
                                                   const char16_t* text,
                                                   std::int32_t level);

// The same with narrow (UTF-8) text.
typedef void(VLLOGGER_API* RuntimeInfoToLogfileAFn)(const char* source,
                                                    std::int32_t line,
                                                    const char* text,
                                                    std::int32_t level);

// A trace line showing `bytes` bytes at `data` in hexadecimal.
typedef void(VLLOGGER_API* RuntimeInfoToLogfileBinaryFn)(const char* source,
                                                         std::int32_t line,
                                                         const void* data,
                                                         std::int32_t bytes,
                                                         std::int32_t level);

// A trace line formatted printf-style from a narrow format and its arguments.
typedef void(VLLOGGER_API* RuntimeInfoToLogfileArglistFn)(const char* source,
                                                          std::int32_t line,
                                                          std::int32_t level,
                                                          const char* format,
                                                          va_list args);

// The highest level written: the configured level while a log file is open,
// else 0 (nothing is written).
typedef std::int32_t(VLLOGGER_API* GetLoggingLevelFn)(void);

// Replaces the configured level for the rest of the process.
typedef void(VLLOGGER_API* SetLoggingLevelFn)(std::int32_t level);

}  // extern "C"

#endif  // VLLOGGER_VLLOGGER_H_
