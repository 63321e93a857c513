#pragma once

// An output filter for a terminal: text that came from elsewhere (a server's
// answer, say) could otherwise retitle or clear the terminal, or forge lines
// by moving the cursor. Control characters are written in a visible form; all
// other bytes, invalid UTF-8 included, pass unchanged.

#include <streambuf>
#include <string>

namespace platform::text {

// Writes to `target` what is written to it, with U+0000-U+001F (but tab and
// line feed) and U+007F shown as "\xNN", and U+0080-U+009F (two-byte UTF-8)
// as "\u00NN". A sequence split between two writes is recognised all the
// same; a lead byte still waiting is written when the filter is destroyed.
class VisibleControlsBuf : public std::streambuf {
 public:
  explicit VisibleControlsBuf(std::streambuf& target) : target_(target) {}
  ~VisibleControlsBuf() override;
  VisibleControlsBuf(const VisibleControlsBuf&) = delete;
  VisibleControlsBuf& operator=(const VisibleControlsBuf&) = delete;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  void put(unsigned char byte);

  std::streambuf& target_;
  bool leadPending_ = false;  // a 0xC2 byte whose follower has not come yet
  std::string out_;
};

}  // namespace platform::text
