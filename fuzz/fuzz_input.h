// A fuzzer's input read one byte at a time; past its end every byte reads 0,
// so a builder can ask for as many as it likes.

#ifndef VLDB_FUZZ_FUZZ_INPUT_H_
#define VLDB_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>

namespace vldb {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  // Two bytes, the first the low one.
  std::uint16_t next16() { return static_cast<std::uint16_t>(next() | next() << 8); }
  bool empty() const { return size_ == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace vldb

#endif  // VLDB_FUZZ_FUZZ_INPUT_H_
