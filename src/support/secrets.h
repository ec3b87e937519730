// Wiping secrets from memory before it is given back.
//
// A password passes through several buffers on its way to the legacy logon
// (UTF-16 from the host, narrow for the legacy driver). Each is zeroed
// before it is freed, so no copy outlives its use in freed memory.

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

}  // namespace vldb

#endif  // VLDB_SUPPORT_SECRETS_H_
