#pragma once

// One block of fresh memory for many buffers filled in one go, such as every
// file of a deploy. The first touch of each fresh 4 KiB page costs a page
// fault, which is dear on virtual machines; one mapping, backed by huge pages
// where the kernel allows it and faulted in as a whole before it is written,
// replaces tens of thousands of them.

#include <cstddef>
#include <memory>

#include "platform/bytes.hpp"
#include "platform/error.hpp"

namespace platform {

class Arena {
 public:
  // Zeroed, writable memory for `size` bytes (at least one); it is returned to
  // the system when the arena and the last view into it are gone.
  static Result<Arena> allocate(std::size_t size);

  char* data() const { return memory_.get(); }
  std::size_t size() const { return size_; }

  // The bytes at [offset, offset + length), which keep the whole arena alive.
  Bytes view(std::size_t offset, std::size_t length) const;

 private:
  Arena(std::shared_ptr<char> memory, std::size_t size) : memory_(std::move(memory)), size_(size) {}
  std::shared_ptr<char> memory_;
  std::size_t size_;
};

}  // namespace platform
