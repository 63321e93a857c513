/*
 * Checks that an arena hands out zeroed memory of the exact size, and that views taken from it own
 * a share of that memory.
 */
#include "platform/arena.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using platform::Arena;

TEST(Arena, GivesZeroedWritableMemoryOfTheAskedSize) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{(2u << 20) + 3}}) {
    auto arena = Arena::allocate(size);
    ASSERT_TRUE(arena) << arena.error().message;
    EXPECT_EQ(arena->size(), size);
    // Must run before the memset, which overwrites the zeros.
    EXPECT_EQ(std::vector<char>(arena->data(), arena->data() + size), std::vector<char>(size, 0));
    std::memset(arena->data(), 'x', size);
  }
  EXPECT_FALSE(Arena::allocate(0));
  // Only 100 bytes below the top of size_t: rounding up to a page would wrap to a tiny size.
  EXPECT_FALSE(Arena::allocate(SIZE_MAX - 100));
}

TEST(Arena, ViewsKeepItAliveAfterTheArenaIsGone) {
  std::optional<platform::Bytes> first;
  std::optional<platform::Bytes> last;
  {
    auto arena = Arena::allocate(4u << 20);
    ASSERT_TRUE(arena) << arena.error().message;
    std::memcpy(arena->data(), "head", 4);
    std::memcpy(arena->data() + arena->size() - 4, "tail", 4);
    first = arena->view(0, 4);
    last = arena->view(arena->size() - 4, 4);
  }
  EXPECT_EQ(*first, "head");
  // Dropping one view must not release memory the other still reads.
  first.reset();
  EXPECT_EQ(*last, "tail");
}

}  // namespace
