// Narrow text of the legacy interface to and from the database's UTF-8.
//
// Names and text cross the legacy interface in the code page that the
// caller's language code selects (SetPLangCode, with the same language table
// the driver uses); the databases of the legacy drivers (SQLite, and
// PostgreSQL sessions in UTF-8) keep UTF-8. The language belongs to the
// thread that set it: the driver names a call's language on the calling
// thread just before the call's other entry points, so a language named on
// another thread meanwhile (another connection's call, a new process
// language) must not change the code page in the middle of this one. A
// thread that has named none converts in the language named last on any
// thread. Both directions go through UTF-16 with the support conversions,
// which fail rather than substitute a character: a text that has no form in
// the code page is reported, never altered.

#ifndef VLDB_LEGACY_DRIVER_TEXT_CODEC_H_
#define VLDB_LEGACY_DRIVER_TEXT_CODEC_H_

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace vldb::legacy_driver {

class TextCodec {
 public:
  // Selects the code page of `languageCode` (narrow, ASCII; null or empty:
  // the system's default code page) for the calling thread, and for threads
  // that have named no language. Any thread may call it at any time.
  void setLanguage(const char* languageCode);
  std::uint32_t codePage() const { return static_cast<std::uint32_t>(state()); }

  // Whether ASCII text is the same in the code page as in UTF-8: such text
  // needs no conversion either way.
  bool keepsAscii() const { return (state() & kKeepsAscii) != 0; }

  std::optional<std::string> toUtf8(const char* narrow) const;
  std::optional<std::string> toNarrow(const std::string& utf8) const;

 private:
  // The code page in the low 32 bits, and whether it keeps ASCII text as
  // it is (then ASCII text needs no conversion): one value, so that the two
  // always belong together.
  static constexpr std::uint64_t kKeepsAscii = std::uint64_t{1} << 32;
  // Marks a thread's own state as set (a set state is never 0).
  static constexpr std::uint64_t kNamed = std::uint64_t{1} << 33;

  std::uint64_t state() const {
    const std::uint64_t own = thread_.state;
    return own != 0 ? own : state_.load(std::memory_order_acquire);
  }

  // The language named last on this thread: its code (kept while it fits),
  // and its state (0: none named yet). One driver has one codec, so one
  // slot per thread serves it. Plain data: nothing to destroy when a thread
  // ends after the library was unloaded.
  struct ThreadLanguage {
    char lastCode[32];
    bool known;
    std::uint64_t state;
  };
  static thread_local ThreadLanguage thread_;
  // The language named last on any thread.
  std::atomic<std::uint64_t> state_{0};
};

}  // namespace vldb::legacy_driver

#endif  // VLDB_LEGACY_DRIVER_TEXT_CODEC_H_
