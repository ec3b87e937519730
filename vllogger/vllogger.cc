// The logging library: the eight entry points of <vllogger/vllogger.h>.
//
// Every trace or assertion that passes the configured level becomes one line
// appended to the log file and flushed at once, so a crash loses nothing:
//
//   2026-12-22 16:20:02.123Z pid=4711 tid=4712 level=20 rowsethandle:88 text
//   2026-12-22 16:20:02.124Z pid=4711 tid=4712 ASSERT vldb_p2s:61 FALSE
//
// Settings come from the environment, read by InitializeLogger (and on first
// use by any other entry point when InitializeLogger has not run):
//   VLLOGGER_FILE        the log file, appended to; unset: nothing is written
//   VLLOGGER_LEVEL       the highest level written (default 0: none)
//   VLLOGGER_ASSERTIONS  "1": assertion records are wanted
// One mutex serialises the writers of this process; the level question takes
// no lock, so a trace below the level costs a load and a comparison.

#include <vllogger/vllogger.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "support/wide_string.h"
#include "vllogger_system.h"

namespace {

struct Settings {
  bool loaded = false;
  std::int32_t level = 0;
  bool assertions = false;
  std::FILE* file = nullptr;
};

std::mutex gMutex;
Settings gSettings;  // under gMutex

// The highest level written: the configured level while a file is open,
// else 0. The driver asks for it before every trace, so it is answered
// without the mutex once the settings are loaded.
std::atomic<bool> gLoaded{false};
std::atomic<std::int32_t> gWrittenLevel{0};

// REQUIRES: gMutex held.
void publishLocked() {
  gWrittenLevel.store(gSettings.file != nullptr ? gSettings.level : 0,
                      std::memory_order_relaxed);
  gLoaded.store(gSettings.loaded, std::memory_order_release);
}

// REQUIRES: gMutex held.
void loadSettingsLocked() {
  if (gSettings.file != nullptr) std::fclose(gSettings.file);
  gSettings = Settings();
  gSettings.loaded = true;
  if (auto level = vllogger::environment("VLLOGGER_LEVEL"))
    gSettings.level =
        static_cast<std::int32_t>(std::strtol(level->c_str(), nullptr, 10));
  if (auto assertions = vllogger::environment("VLLOGGER_ASSERTIONS"))
    gSettings.assertions = *assertions == "1";
  auto path = vllogger::environment("VLLOGGER_FILE");
  if (path && !path->empty()) gSettings.file = std::fopen(path->c_str(), "a");
  publishLocked();
}

// The log file is closed when the library is unloaded.
struct CloseAtUnload {
  ~CloseAtUnload() {
    std::lock_guard<std::mutex> hold(gMutex);
    if (gSettings.file != nullptr) std::fclose(gSettings.file);
    gSettings.file = nullptr;
    publishLocked();
  }
} gCloseAtUnload;

// REQUIRES: gMutex held.
void ensureSettingsLocked() {
  if (!gSettings.loaded) loadSettingsLocked();
}

std::int32_t writtenLevel() {
  if (!gLoaded.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(gMutex);
    ensureSettingsLocked();
  }
  return gWrittenLevel.load(std::memory_order_relaxed);
}

// "YYYY-MM-DD hh:mm:ss.mmmZ" in UTC, computed here rather than through the
// C library's broken-down time, which differs between the platforms.
std::string timeStamp() {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(
                       system_clock::now().time_since_epoch())
                       .count();
  const std::int64_t ms = now % 1000;
  std::int64_t seconds = now / 1000;
  const std::int64_t daySeconds = seconds % 86400;
  std::int64_t days = seconds / 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  days += 719468;
  const std::int64_t era = days / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer,
                "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day),
                static_cast<int>(daySeconds / 3600),
                static_cast<int>(daySeconds / 60 % 60),
                static_cast<int>(daySeconds % 60), static_cast<int>(ms));
  return buffer;
}

// The part of a line before its text: time, process, thread, what, where.
std::string prefix(const char* what, const char* source, std::int32_t line) {
  char ids[64];
  std::snprintf(ids, sizeof ids, " pid=%" PRIu64 " tid=%" PRIu64 " ",
                vllogger::processId(), vllogger::threadId());
  std::string out = timeStamp() + ids + what + ' ';
  out += source != nullptr ? source : "";
  out += ':';
  out += std::to_string(line);
  out += ' ';
  return out;
}

// REQUIRES: gMutex held.
void writeLineLocked(const std::string& line) {
  std::fputs(line.c_str(), gSettings.file);
  std::fputc('\n', gSettings.file);
  std::fflush(gSettings.file);
}

// Writes one trace line unless the level or the missing file rules it out.
// `text` fills in the text of the line.
template <typename TextFn>
void traceLine(const char* source, std::int32_t line, std::int32_t level,
               TextFn text) {
  if (level > writtenLevel()) return;
  std::lock_guard<std::mutex> hold(gMutex);
  ensureSettingsLocked();
  if (gSettings.file == nullptr || level > gSettings.level) return;
  std::string out = prefix(("level=" + std::to_string(level)).c_str(), source,
                           line);
  text(out);
  writeLineLocked(out);
}

}  // namespace

extern "C" {

VLLOGGER_EXPORT int VLLOGGER_CDECL InitializeLogger(std::uint8_t* assertionFlag,
                                                    std::int32_t level,
                                                    std::int32_t options) {
  (void)options;
  std::lock_guard<std::mutex> hold(gMutex);
  loadSettingsLocked();
  if (level >= 0) gSettings.level = level;
  publishLocked();
  if (assertionFlag != nullptr)
    *assertionFlag = gSettings.assertions && gSettings.file != nullptr ? 1 : 0;
  return gSettings.file != nullptr ? 1 : 0;
}

VLLOGGER_EXPORT void VLLOGGER_API AssertToLogfile(const char* source,
                                                  std::int32_t line,
                                                  const char* expression) {
  std::lock_guard<std::mutex> hold(gMutex);
  ensureSettingsLocked();
  if (gSettings.file == nullptr || !gSettings.assertions) return;
  writeLineLocked(prefix("ASSERT", source, line) +
                  (expression != nullptr ? expression : ""));
}

VLLOGGER_EXPORT void VLLOGGER_API RuntimeInfoToLogfile(const char* source,
                                                       std::int32_t line,
                                                       const char16_t* text,
                                                       std::int32_t level) {
  traceLine(source, line, level, [&](std::string& out) {
    out += vldb::utf8FromWide(vldb::wideView(text));
  });
}

VLLOGGER_EXPORT void VLLOGGER_API RuntimeInfoToLogfileA(const char* source,
                                                        std::int32_t line,
                                                        const char* text,
                                                        std::int32_t level) {
  traceLine(source, line, level, [&](std::string& out) {
    if (text != nullptr) out += text;
  });
}

VLLOGGER_EXPORT void VLLOGGER_API RuntimeInfoToLogfileBinary(
    const char* source, std::int32_t line, const void* data,
    std::int32_t bytes, std::int32_t level) {
  traceLine(source, line, level, [&](std::string& out) {
    static const char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::int32_t i = 0; p != nullptr && i < bytes; ++i) {
      if (i > 0) out += ' ';
      out += kDigits[p[i] >> 4];
      out += kDigits[p[i] & 0xF];
    }
  });
}

VLLOGGER_EXPORT void VLLOGGER_API RuntimeInfoToLogfileArglist(
    const char* source, std::int32_t line, std::int32_t level,
    const char* format, va_list args) {
  traceLine(source, line, level, [&](std::string& out) {
    if (format == nullptr) return;
    va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (size <= 0) return;
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<std::size_t>(size));
    out += text;
  });
}

VLLOGGER_EXPORT std::int32_t VLLOGGER_API GetLoggingLevel(void) {
  return writtenLevel();
}

VLLOGGER_EXPORT void VLLOGGER_API SetLoggingLevel(std::int32_t level) {
  std::lock_guard<std::mutex> hold(gMutex);
  ensureSettingsLocked();
  gSettings.level = level;
  publishLocked();
}

}  // extern "C"
