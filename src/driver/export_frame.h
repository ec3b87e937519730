// The frame every export runs in.
//
// An export makes one ExportFrame where it does its language step; the frame
// does that step, fixes the code page of the call, owns the call's
// LegacyErrorText and ends the export with finish(), which converts a
// legacy result into the DbError and, when not 0, the ErrorInfo that
// carries the legacy driver's message to the host. Legacy entry points are
// reached through call<I>(), which appends the error text and answers "not
// supported" (8) when the library lacks the entry point, so the presence
// test always sits next to the call. What the legacy driver hands out is
// held by the objects of hand_outs.h.
//
// A new export is then its argument checks, one frame, and its own logic:
//
//   ExportFrame frame(driver, server, error);
//   if (server == nullptr || out == nullptr) return DbError_InvalidArgument;
//   LegacyRecord<...> record(frame.legacy());
//   LegacyResult result =
//       record.keepIf(frame.call<OLD_DB::SQL...Index>(..., record.receive()));
//   if (!result.ok()) return frame.finish(result);
//   ... convert the record for the host ...
//   return frame.finish(record.release(frame.text()));
//
// A frame lives for one call on one thread.

#ifndef VLDB_DRIVER_EXPORT_FRAME_H_
#define VLDB_DRIVER_EXPORT_FRAME_H_

#include <olddb/entry_points.h>
#include <vldb/vldb.h>

#include <cstdint>
#include <string_view>

#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/preqe_dll.h"

namespace vldb {

class ServerHandle;

// The join-option values of the info types 16 and 17.
struct JoinOptions {
  std::int32_t type16 = 0;
  std::int32_t type17 = 0;
};

// What a frame does when its language step has no memory for the language
// code's conversion: most exports answer 10 (the step's std::bad_alloc
// reaches the export guard); DbTerminate, whose last call must always end the
// driver, leaves the step out instead. (A connection's step needs no memory.)
enum class LanguageStepShortOfMemory { fails, leftOut };

class ExportFrame {
 public:
  // The language step with `languageCode` (none for a null or empty code).
  ExportFrame(Driver& driver, const char16_t* languageCode, ErrorInfo** error,
              LanguageStepShortOfMemory shortOfMemory = LanguageStepShortOfMemory::fails);
  // The language step with the connection's language code, converted when
  // the handle took it (so this step allocates nothing); a null server
  // causes no legacy call.
  ExportFrame(Driver& driver, const ServerHandle* server, ErrorInfo** error);
  ExportFrame(const ExportFrame&) = delete;
  ExportFrame& operator=(const ExportFrame&) = delete;

  Driver& driver() const { return driver_; }
  const PreQEDll& legacy() const { return driver_.legacy(); }
  bool has(OLD_DB::EntryPointIndex index) const { return legacy().has(index); }
  // The code page of all narrow text of this call.
  std::uint32_t codePage() const { return codePage_; }
  LegacyErrorText& text() { return text_; }

  // Calls entry point I with `arguments` and this call's error text; 8 when
  // the library lacks it.
  template <OLD_DB::EntryPointIndex I, typename... Arguments>
  LegacyResult call(Arguments... arguments) {
    return legacy().call<I>(arguments..., text_.data());
  }

  // Ends the export: the DbError of `result`, with an ErrorInfo holding
  // the call's message when it is not 0.
  DbError finish(LegacyResult result) { return driver_.finish(result, text_, error_); }
  // The same with the message of another buffer (the logon's wider one).
  DbError finish(LegacyResult result, std::u16string_view message) {
    return driver_.finish(result, message, error_);
  }

  // The join options, into `options` (both start at 0). Without
  // SQLFetchJoinOptionInfo or SQLFreeJoinOptionInfo both stay 0; otherwise
  // type 16 starts at 1 and each reported option sets its bit. A legacy
  // "not supported" (8) from either call counts as success: what the values
  // hold then is the answer.
  LegacyResult fetchJoinOptions(JoinOptions& options);

 private:
  Driver& driver_;
  ErrorInfo** const error_;
  const std::uint32_t codePage_;
  LegacyErrorText text_;
};

}  // namespace vldb

#endif  // VLDB_DRIVER_EXPORT_FRAME_H_
