#include "error_text.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "support/code_pages.h"
#include "support/wide_string.h"

namespace vldb::legacy_driver {

OLD_DB::PhysDbError writeErrorText(char16_t* errorText, OLD_DB::PhysDbError code,
                                   const std::string& message) {
  if (errorText == nullptr) return code;
  // The databases' messages are UTF-8; the exact conversion keeps every
  // character, the lenient one still gives a readable text for a broken
  // sequence.
  std::optional<std::u16string> wide = wideFromNarrow(message.c_str(), 65001);
  std::u16string text = wide ? *wide : wideFromUtf8(message);
  std::size_t units = std::min<std::size_t>(text.size(), OLD_DB::errorTextLength - 1);
  // Never end inside a surrogate pair.
  if (units > 0 && units < text.size() && text[units - 1] >= 0xD800 &&
      text[units - 1] <= 0xDBFF) {
    --units;
  }
  std::memcpy(errorText, text.data(), units * sizeof(char16_t));
  errorText[units] = 0;
  return code;
}

}  // namespace vldb::legacy_driver
