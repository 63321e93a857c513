#pragma once

// A place among a store's downloads read in pieces, which hold a connection
// each: the count is shared with the readers, which may outlive the store.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace zolvi::instance {

using ReaderCount = std::shared_ptr<std::atomic<std::size_t>>;

inline ReaderCount newReaderCount() { return std::make_shared<std::atomic<std::size_t>>(0); }

// Counted while it lives.
class ReaderSlot {
 public:
  // nullopt when `limit` readers are open already.
  static std::optional<ReaderSlot> take(ReaderCount count, std::size_t limit) {
    if (count->fetch_add(1) >= limit) {
      count->fetch_sub(1);
      return std::nullopt;
    }
    return ReaderSlot(std::move(count));
  }
  ReaderSlot(ReaderSlot&& other) noexcept = default;
  ReaderSlot& operator=(ReaderSlot&&) = delete;
  ~ReaderSlot() {
    if (count_) count_->fetch_sub(1);
  }

 private:
  explicit ReaderSlot(ReaderCount count) : count_(std::move(count)) {}
  ReaderCount count_;
};

}  // namespace zolvi::instance
