// Wiping secrets: the whole buffer a string may have used.

#include "support/secrets.h"

#include <gtest/gtest.h>

#include <string>

namespace vldb {
namespace {

TEST(Wipe, ClearsTheWholeBufferOfAString) {
  std::u16string secret(40, u'p');
  const char16_t* data = secret.data();
  const std::size_t capacity = secret.capacity();
  wipe(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(secret.data(), data);
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(data[i], u'\0');
}

}  // namespace
}  // namespace vldb
