#include "platform/arena.hpp"

#include <windows.h>

#include <string_view>

#include "platform/win32/wide.hpp"

namespace platform {

// Committed memory from VirtualAlloc is zeroed; Windows gives large pages
// only with a privilege that ordinary accounts lack, so plain pages it is.
Result<Arena> Arena::allocate(std::size_t size) {
  if (size == 0) return fail("empty arena");
  void* start = ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (start == nullptr) return std::unexpected(win32::windowsError(::GetLastError()));
  std::shared_ptr<char> memory(static_cast<char*>(start),
                               [](char* block) { ::VirtualFree(block, 0, MEM_RELEASE); });
  return Arena(std::move(memory), size);
}

Bytes Arena::view(std::size_t offset, std::size_t length) const {
  return {memory_, std::string_view(memory_.get() + offset, length)};
}

}  // namespace platform
