// Zeroing memory that held a secret.

#include "support/secrets.h"

namespace vldb {
namespace {

template <class Text>
void wipeString(Text& text) {
  // Growing to the capacity never reallocates, and makes every unit that
  // may have held the secret part of the string.
  text.resize(text.capacity());
  wipe(&text[0], text.size() * sizeof(text[0]));
  text.clear();
}

}  // namespace

void wipe(void* data, std::size_t bytes) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) p[i] = 0;
}

void wipe(std::string& text) { wipeString(text); }
void wipe(std::u16string& text) { wipeString(text); }

}  // namespace vldb
