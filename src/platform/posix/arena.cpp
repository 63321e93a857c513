#include "platform/arena.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `size` rounded up to a multiple of `unit` (a power of two); 0 on overflow.
std::size_t roundUp(std::size_t size, std::size_t unit) {
  if (size > SIZE_MAX - (unit - 1)) return 0;
  return (size + unit - 1) & ~(unit - 1);
}

// Maps `length` bytes starting on a multiple of `alignment`: a larger mapping
// with the unaligned head and tail given back.
char* mapAligned(std::size_t length, std::size_t alignment, std::size_t pageSize) {
  const std::size_t reserved = alignment > pageSize ? length + alignment : length;
  if (reserved < length) {
    errno = ENOMEM;
    return nullptr;
  }
  void* raw = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto rawAddress = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (rawAddress + alignment - 1) & ~(alignment - 1);
  const std::size_t head = start - rawAddress;
  const std::size_t tail = reserved - head - length;
  // The aligned block as an offset into the mapping, not a cast address, so
  // that the pointers keep their provenance.
  char* const base = static_cast<char*>(raw);
  if (head > 0) ::munmap(raw, head);
  if (tail > 0) ::munmap(base + head + length, tail);
  return base + head;
}

}  // namespace

Result<Arena> Arena::allocate(std::size_t size) {
  if (size == 0) return fail("empty arena");
  // Below one huge page, plain pages waste less than a huge page would save.
  const bool huge = size >= kHugePage;
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t unit = huge ? kHugePage : pageSize;
  const std::size_t length = roundUp(size, unit);
  char* start = length == 0 ? nullptr : mapAligned(length, unit, pageSize);
  if (start == nullptr) {
    return std::unexpected(systemError(length == 0 ? ENOMEM : errno));
  }
  // Both are advice: a kernel without them serves the same memory in small
  // pages, faulted in on first touch.
  if (huge) ::madvise(start, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  ::madvise(start, length, MADV_POPULATE_WRITE);
#endif
  std::shared_ptr<char> memory(start, [length](char* block) { ::munmap(block, length); });
  return Arena(std::move(memory), size);
}

Bytes Arena::view(std::size_t offset, std::size_t length) const {
  return {memory_, std::string_view(memory_.get() + offset, length)};
}

}  // namespace platform
