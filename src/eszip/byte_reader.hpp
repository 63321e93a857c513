#pragma once

// A cursor over bytes held elsewhere: big-endian u32 values, single bytes and
// runs of bytes, each refused when fewer bytes remain than it needs, so that
// nothing is ever read past the input and no length is trusted before it is
// checked against what is left.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace eszip {

class ByteReader {
 public:
  // Reads bytes[begin, end), positions counted from the start of `bytes`.
  ByteReader(std::string_view bytes, std::size_t begin, std::size_t end)
      : bytes_(bytes), position_(begin), end_(end) {}
  explicit ByteReader(std::string_view bytes) : ByteReader(bytes, 0, bytes.size()) {}

  std::size_t position() const { return position_; }
  std::size_t end() const { return end_; }
  std::size_t remaining() const { return end_ - position_; }
  bool atEnd() const { return position_ == end_; }

  std::optional<std::uint8_t> byte() {
    if (remaining() < 1) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[position_++]);
  }

  std::optional<std::uint32_t> u32() {
    if (remaining() < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
      value = (value << 8) | static_cast<std::uint8_t>(bytes_[position_++]);
    return value;
  }

  std::optional<std::string_view> take(std::size_t count) {
    if (remaining() < count) return std::nullopt;
    const auto taken = bytes_.substr(position_, count);
    position_ += count;
    return taken;
  }

  // A u32 length and that many bytes; nothing is taken when either is short.
  std::optional<std::string_view> string() {
    const std::size_t start = position_;
    const auto length = u32();
    if (!length) return std::nullopt;
    auto taken = take(*length);
    if (!taken) position_ = start;
    return taken;
  }

 private:
  std::string_view bytes_;
  std::size_t position_;
  std::size_t end_;
};

}  // namespace eszip
