#pragma once

// Immutable bytes that either own their storage or view storage owned
// elsewhere, kept alive by shared ownership: file contents read into one large
// buffer and texts made one by one travel through the same type, and the
// pieces of a request body can point into them without copies.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class Bytes {
 public:
  Bytes() = default;
  // Takes the text over; no copy of its characters is made.
  Bytes(std::string text)  // NOLINT(google-explicit-constructor): owned text is the common case
      : owner_(std::make_shared<const std::string>(std::move(text))),
        view_(*static_cast<const std::string*>(owner_.get())) {}
  Bytes(const char* text) : Bytes(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  // `view` lies inside storage that `owner` keeps alive.
  Bytes(std::shared_ptr<const void> owner, std::string_view view)
      : owner_(std::move(owner)), view_(view) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }  // NOLINT(google-explicit-constructor)
  const char* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  std::string str() const { return std::string(view_); }

  friend bool operator==(const Bytes& a, std::string_view b) { return a.view_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const Bytes& bytes) {
    return out << bytes.view_;
  }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view view_;
};

}  // namespace platform
