#include "instance/http/request_buffer.hpp"

#include <algorithm>

namespace zolvi::instance {
namespace {

// Small enough that a slow client's first bytes cost little, large enough
// that a body of many MiB takes few mappings.
constexpr std::size_t kSmallestBlock = std::size_t{16} * 1024;
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

}  // namespace

bool RequestBuffer::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().filled == blocks_.back().memory.size()) {
      if (!addBlock()) return false;
    }
    auto& block = blocks_.back();
    const auto count = std::min(bytes.size(), block.memory.size() - block.filled);
    std::copy_n(bytes.data(), count, block.memory.data() + block.filled);
    block.filled += count;
    size_ += count;
    appended_ += count;
    bytes.remove_prefix(count);
  }
  return true;
}

// The next block holds what is still expected or, without an expectation, as
// much as arrived so far: growth by doubling, never by copying.
bool RequestBuffer::addBlock() {
  const std::uint64_t wanted = expected_ > appended_ ? expected_ - appended_ : appended_;
  const auto length =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(wanted, kSmallestBlock, kLargestBlock));
  auto memory = platform::Arena::allocate(length);
  if (!memory) return false;
  blocks_.push_back(Block{std::move(*memory), 0});
  capacity_ += length;
  return true;
}

std::size_t RequestBuffer::read(char* out, std::size_t length) {
  std::size_t copied = 0;
  while (copied < length && !blocks_.empty()) {
    auto& block = blocks_.front();
    const auto count = std::min(length - copied, block.filled - readAt_);
    std::copy_n(block.memory.data() + readAt_, count, out + copied);
    copied += count;
    readAt_ += count;
    size_ -= count;
    if (readAt_ == block.filled) {
      capacity_ -= block.memory.size();
      blocks_.pop_front();
      readAt_ = 0;
    }
  }
  return copied;
}

std::string RequestBuffer::take() {
  std::string text;
  // Without filling it first: the text's pages are touched only as the
  // blocks they copy are given back.
  text.resize_and_overwrite(size_,
                            [this](char* out, std::size_t length) { return read(out, length); });
  *this = RequestBuffer();
  return text;
}

std::string RequestBuffer::toString() const {
  std::string text;
  text.reserve(size_);
  std::size_t from = readAt_;
  for (const auto& block : blocks_) {
    text.append(block.memory.data() + from, block.filled - from);
    from = 0;
  }
  return text;
}

}  // namespace zolvi::instance
