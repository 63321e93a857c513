#pragma once

// A request body as the connection loop keeps it: blocks of memory mapped on
// their own, so that growing it never copies what arrived, and reading it
// back gives each block back to the system as soon as it has been read. A
// body handed on to be parsed into parts is thus never held twice in full.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/arena.hpp"

namespace zolvi::instance {

class RequestBuffer {
 public:
  // Blocks are sized to what is still expected (0: unknown), within bounds.
  void expect(std::uint64_t bytes) { expected_ = bytes; }

  // False when no memory could be had for them.
  bool append(std::string_view bytes);

  // Copies up to `length` bytes from the front into `out` and drops them.
  std::size_t read(char* out, std::size_t length);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The memory held, unread bytes and the room after them.
  std::size_t capacity() const { return capacity_; }

  std::string toString() const;
  // The unread bytes as one text, leaving the buffer empty: each block is
  // given back once copied, so the body is never held twice in full.
  std::string take();

 private:
  struct Block {
    platform::Arena memory;
    std::size_t filled = 0;
  };

  bool addBlock();

  std::deque<Block> blocks_;
  std::size_t readAt_ = 0;  // in the first block
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::uint64_t expected_ = 0;
  std::uint64_t appended_ = 0;
};

}  // namespace zolvi::instance
