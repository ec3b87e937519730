// Wiping secrets from memory before it is given back.
//
// A password passes through several buffers on its way to the legacy logon
// (UTF-16 from the host, narrow for the legacy driver). Each is zeroed
// before it is freed, so no copy outlives its use in freed memory. The
// driver and the host tool wipe with these alike.

#ifndef VLDB_SUPPORT_SECRETS_H_
#define VLDB_SUPPORT_SECRETS_H_

#include <cstddef>
#include <string>

namespace vldb {

// Zeroes `bytes` at `data`. The stores go through a volatile pointer, so the
// compiler keeps them even right before a free.
void wipe(void* data, std::size_t bytes);

// Zeroes every unit the string may have held (its whole capacity) and
// empties it.
void wipe(std::string& text);
void wipe(std::u16string& text);

// A string that wipes itself when it goes.
template <class Text>
struct WipedText {
  Text text;
  WipedText() = default;
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  ~WipedText() { wipe(text); }
};
using SecretWide = WipedText<std::u16string>;
using SecretNarrow = WipedText<std::string>;

}  // namespace vldb

#endif  // VLDB_SUPPORT_SECRETS_H_
