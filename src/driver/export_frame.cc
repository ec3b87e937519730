// The frame of an export and the join options that several exports ask for
// (see export_frame.h).

#include "driver/export_frame.h"

#include <algorithm>
#include <new>

#include "driver/hand_outs.h"
#include "driver/server_handle.h"

namespace vldb {
namespace {

// Which join-option value a legacy join-option code sets, and the bit.
struct JoinOptionBit {
  bool forType17;
  std::int32_t bit;
};

bool joinOptionBit(std::int16_t code, JoinOptionBit& out) {
  switch (code) {
    case 3: out = {true, 0x04}; return true;
    case 4: out = {false, 0x02}; return true;
    case 5: out = {false, 0x04}; return true;
    case 6: out = {false, 0x08}; return true;
    case 7: out = {true, 0x40}; return true;
    case 8: out = {true, 0x10}; return true;
    case 9: out = {true, 0x80}; return true;
    case 10: out = {true, 0x20}; return true;
    case 11: out = {true, 0x08}; return true;
    default: return false;
  }
}

}  // namespace

ExportFrame::ExportFrame(Driver& driver, const char16_t* languageCode, ErrorInfo** error,
                         LanguageStepShortOfMemory shortOfMemory)
    : driver_(driver), error_(error), codePage_(driver.currentCodePage()) {
  if (shortOfMemory == LanguageStepShortOfMemory::fails) {
    driver_.languageStep(languageCode);
    return;
  }
  try {
    driver_.languageStep(languageCode);
  } catch (const std::bad_alloc&) {
  }
}

// A connection's language code was converted once, when the handle took it,
// so this step needs no memory.
ExportFrame::ExportFrame(Driver& driver, const ServerHandle* server, ErrorInfo** error)
    : driver_(driver), error_(error), codePage_(driver.currentCodePage()) {
  driver_.languageStepFor(server);
}

LegacyResult ExportFrame::fetchJoinOptions(JoinOptions& options) {
  if (!has(OLD_DB::SQLFetchJoinOptionInfoIndex) || !has(OLD_DB::SQLFreeJoinOptionInfoIndex))
    return OLD_DB::physDbSuccess;
  options.type17 = 0;
  options.type16 = 1;
  constexpr std::int16_t kCapacity = 10;
  std::int16_t* codes[kCapacity] = {};
  std::int16_t count = 0;
  LegacyResult result = call<OLD_DB::SQLFetchJoinOptionInfoIndex>(codes, kCapacity, &count);
  if (result.notSupported()) return OLD_DB::physDbSuccess;
  if (!result.ok()) return result;  // nothing was handed out
  LegacyHandOut<OLD_DB::SQLFreeJoinOptionInfoIndex, std::int16_t**, std::int16_t> handedOut(
      legacy());
  handedOut.hold(codes, count);
  // The legacy driver's count is clamped to the array it was given.
  const std::int16_t used = std::clamp<std::int16_t>(count, 0, kCapacity);
  for (std::int16_t i = 0; i < used; ++i) {
    JoinOptionBit bit;
    if (codes[i] == nullptr || !joinOptionBit(*codes[i], bit)) continue;
    (bit.forType17 ? options.type17 : options.type16) |= bit.bit;
  }
  result = handedOut.release(text_);
  return result.notSupported() ? LegacyResult(OLD_DB::physDbSuccess) : result;
}

}  // namespace vldb
