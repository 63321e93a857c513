/*
 * Escapes terminal controls in a byte stream, holding back only bytes that may still begin one.
 * Each write runs its bytes through put, which keeps an undecided prefix in pending_ and adds
 * settled text to out_, then hands out_ to the target. pending_ outlives the write, so a sequence
 * cut in two is still joined, and the destructor releases what never completed. The string helper
 * drives the same filter over a string stream.
 */
#include "platform/text/visible_controls.hpp"

#include <sstream>

#include "platform/text/hex.hpp"

namespace platform::text {
namespace {

constexpr unsigned char kLeadOfC1 = 0xC2;          // U+0080-U+009F are C2 80 to C2 9F
constexpr unsigned char kLeadOfBidi = 0xE2;        // U+202A-U+202E and U+2066-U+2069 are E2 8x xx
constexpr unsigned char kSecondOfEmbeds = 0x80;    // E2 80 AA to E2 80 AE: U+202A-U+202E
constexpr unsigned char kSecondOfIsolates = 0x81;  // E2 81 A6 to E2 81 A9: U+2066-U+2069

bool isC0Shown(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F;
}

// The code point of E2 `second` `third` when it is a bidirectional control.
unsigned bidiControl(unsigned char second, unsigned char third) {
  // E2 80 AE gives 0x2000 + 0xAE - 0x80 = 0x202E.
  if (second == kSecondOfEmbeds && third >= 0xAA && third <= 0xAE) return 0x2000U + third - 0x80U;
  if (second == kSecondOfIsolates && third >= 0xA6 && third <= 0xA9) {
    return 0x2040U + third - 0x80U;
  }
  return 0;
}

}  // namespace

VisibleControlsBuf::~VisibleControlsBuf() {
  out_.append(pending_);
  pending_.clear();
  sync();
}

void VisibleControlsBuf::put(unsigned char byte) {
  if (!pending_.empty()) {
    const auto lead = static_cast<unsigned char>(pending_.front());
    if (lead == kLeadOfC1) {
      pending_.clear();
      if (byte >= 0x80 && byte <= 0x9F) {
        // After C2 the second byte equals the code point: C2 85 is U+0085.
        out_ += "\\u";
        appendHex(out_, byte, 4);
        return;
      }
      // In C2 A9 the C2 goes out and A9 falls through to the checks below, since the byte after a
      // failed prefix may itself be a lead or a control.
      out_.push_back(static_cast<char>(kLeadOfC1));
    } else if (pending_.size() == 1 && (byte == kSecondOfEmbeds || byte == kSecondOfIsolates)) {
      pending_.push_back(static_cast<char>(byte));
      return;
    } else if (pending_.size() == 2) {
      const unsigned control = bidiControl(static_cast<unsigned char>(pending_[1]), byte);
      if (control != 0) {
        pending_.clear();
        out_ += "\\u";
        appendHex(out_, control, 4);
        return;
      }
      out_.append(pending_);
      pending_.clear();
    } else {
      out_.append(pending_);
      pending_.clear();
    }
  }
  if (byte == kLeadOfC1 || byte == kLeadOfBidi) {
    pending_.push_back(static_cast<char>(byte));
  } else if (isC0Shown(byte)) {
    out_ += "\\x";
    appendHex(out_, byte, 2);
  } else {
    out_.push_back(static_cast<char>(byte));
  }
}

VisibleControlsBuf::int_type VisibleControlsBuf::overflow(int_type ch) {
  // End-of-file carries no byte, so it counts as success without a write.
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
  // pending_ stays back here, as the next write may complete it.
  if (!out_.empty()) {
    const auto size = static_cast<std::streamsize>(out_.size());
    if (target_.sputn(out_.data(), size) != size) return -1;
    out_.clear();
  }
  return target_.pubsync();
}

std::string visibleControls(std::string_view text) {
  std::ostringstream shown;
  {
    // The inner scope makes the destructor write held bytes before str() reads the stream.
    VisibleControlsBuf filter(*shown.rdbuf());
    for (const char c : text) {
      if (c == '\t' || c == '\n') {
        // The filter passes tab and line feed, so their four-character forms are sent instead.
        filter.sputn(c == '\t' ? "\\x09" : "\\x0a", 4);
      } else {
        filter.sputc(c);
      }
    }
  }
  return shown.str();
}

}  // namespace platform::text
