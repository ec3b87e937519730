// One value of any type, made of arbitrary bytes, converted into any type
// and any destination size: nothing is written beyond the destination, a
// failure leaves a fixed-size destination unwritten, a text destination
// always ends in a NUL within its size, and the answer is one of the
// conversion codes. The new-buffer conversion runs alongside; under the
// sanitizers it must neither overrun nor leak.
//
// Input: source type, destination type, source flags and destination size
// (one byte each), then the source's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/db_value.h"
#include "model/value_conversion.h"

namespace vldb {
namespace {

// Every value type, some numbers that are none, and 12 (read as 13 only by
// the field-type mapping).
constexpr std::uint32_t kTypes[] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   10, 11,
                                    12, 13, 14, 15, 16, 17, 18,  19,  99,  100, 101,
                                    250, 255};
constexpr std::size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
constexpr unsigned char kGuard = 0xA5;

bool isText(std::uint32_t type) { return type == stringValue || type == memoValue; }

bool isConversionCode(DbError code) {
  return code == kConversionOk || code == kConversionNoMemory || code == kConversionBadArgument ||
         code == kConversionImpossible || code == kConversionBufferTooSmall;
}

}  // namespace
}  // namespace vldb

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t sourceType = vldb::kTypes[data[0] % vldb::kTypeCount];
  const std::uint32_t destType = vldb::kTypes[data[1] % vldb::kTypeCount];
  const std::uint32_t flags = data[2] & vldb::narrowSource;
  const std::uint32_t destSize = data[3];
  data += 4;
  size -= 4;
  // An interface value is a live object: converting one into another takes
  // a reference on it, which arbitrary bytes are not.
  if (sourceType == interfaceValue && destType == interfaceValue) return 0;

  // The source: text NUL-terminated in its width, anything else padded with
  // zeros to the largest value, suitably aligned.
  std::vector<std::uint64_t> source(size / 8 + 4, 0);
  std::memcpy(source.data(), data, size);
  if (vldb::isText(sourceType)) {
    auto* bytes = reinterpret_cast<unsigned char*>(source.data());
    bytes[size] = 0;
    bytes[size + 1] = 0;
    if ((flags & vldb::narrowSource) == 0 && size % 2 != 0) bytes[size + 2] = 0;
  }

  std::vector<unsigned char> dest(destSize + 16, vldb::kGuard);
  const DbError code = vldb::convertValue(source.data(), sourceType, flags, dest.data(), destType,
                                          destSize, 65001);
  if (!vldb::isConversionCode(code)) std::abort();
  for (std::size_t i = destSize; i < dest.size(); ++i) {
    if (dest[i] != vldb::kGuard) std::abort();  // written beyond the destination
  }
  const bool textDest = vldb::isText(destType);
  if (code != vldb::kConversionOk && !textDest) {
    for (std::uint32_t i = 0; i < destSize; ++i) {
      if (dest[i] != vldb::kGuard) std::abort();  // a failure that wrote
    }
  }
  if (code == vldb::kConversionOk && textDest) {
    const auto* text = reinterpret_cast<const char16_t*>(dest.data());
    std::uint32_t units = 0;
    while (units < destSize / 2 && text[units] != u'\0') ++units;
    if (units == destSize / 2) std::abort();  // no NUL within the destination
  }

  void* converted = nullptr;
  const DbError newCode =
      vldb::convertToNewBuffer(source.data(), sourceType, flags, &converted, destType, 65001);
  if (!vldb::isConversionCode(newCode) || (newCode == vldb::kConversionOk) != (converted != nullptr)) {
    std::abort();
  }
  vldb::freeData(converted, destType);

  std::uint32_t measured = 0;
  if (!vldb::isConversionCode(vldb::convertedTextSize(source.data(), sourceType, flags, destType,
                                                &measured, 1, 65001))) {
    std::abort();
  }
  return 0;
}
