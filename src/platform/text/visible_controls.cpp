#include "platform/text/visible_controls.hpp"

#include "platform/text/hex.hpp"

namespace platform::text {
namespace {

constexpr unsigned char kLeadOfC1 = 0xC2;  // U+0080-U+009F are C2 80 to C2 9F

bool isC0Shown(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F;
}

}  // namespace

VisibleControlsBuf::~VisibleControlsBuf() {
  if (leadPending_) out_.push_back(static_cast<char>(kLeadOfC1));
  leadPending_ = false;
  sync();
}

void VisibleControlsBuf::put(unsigned char byte) {
  if (leadPending_) {
    leadPending_ = false;
    if (byte >= 0x80 && byte <= 0x9F) {
      out_ += "\\u";
      appendHex(out_, byte, 4);
      return;
    }
    out_.push_back(static_cast<char>(kLeadOfC1));
  }
  if (byte == kLeadOfC1) {
    leadPending_ = true;
  } else if (isC0Shown(byte)) {
    out_ += "\\x";
    appendHex(out_, byte, 2);
  } else {
    out_.push_back(static_cast<char>(byte));
  }
}

VisibleControlsBuf::int_type VisibleControlsBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize VisibleControlsBuf::xsputn(const char* data, std::streamsize count) {
  for (std::streamsize i = 0; i < count; ++i) put(static_cast<unsigned char>(data[i]));
  // Passed on at once, so that nothing waits here for a flush that may not come.
  const auto size = static_cast<std::streamsize>(out_.size());
  const bool written = target_.sputn(out_.data(), size) == size;
  out_.clear();
  return written ? count : 0;
}

int VisibleControlsBuf::sync() {
  if (!out_.empty()) {
    const auto size = static_cast<std::streamsize>(out_.size());
    if (target_.sputn(out_.data(), size) != size) return -1;
    out_.clear();
  }
  return target_.pubsync();
}

}  // namespace platform::text
