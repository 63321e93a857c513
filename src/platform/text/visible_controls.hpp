#pragma once

// An output filter for a terminal: text that came from elsewhere (a server's
// answer, say) could otherwise retitle or clear the terminal, or forge lines
// by moving the cursor, or reorder a line with bidirectional controls. Control
// characters of both kinds are written in a visible form; all other bytes,
// invalid UTF-8 included, pass unchanged.

#include <streambuf>
#include <string>
#include <string_view>

namespace platform::text {

// Writes to `target` what is written to it, with U+0000-U+001F (but tab and
// line feed) and U+007F shown as "\xNN", and U+0080-U+009F (two-byte UTF-8)
// as "\u00NN", and the bidirectional embeddings, overrides and isolates
// (U+202A-U+202E, U+2066-U+2069) as "\u20NN". A sequence split between two
// writes is recognised all the same; bytes of one still waiting are written
// when the filter is destroyed.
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
  std::string pending_;  // the first bytes of a sequence that may be shown, waiting for the rest
  std::string out_;
};

// `text` as the filter writes it, and tab and line feed as "\x09" and "\x0a"
// too: for a name shown inside a line, whatever stream the line goes to.
std::string visibleControls(std::string_view text);

}  // namespace platform::text
