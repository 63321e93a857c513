/*
 * Turns requests and messages into single lines of escaped text and writes them to one shared
 * stream under a mutex, so that lines from several threads do not mix.
 */
#include "instance/http/access_log.hpp"

#include <ostream>

#include "instance/http/request_target.hpp"
#include "platform/text/hex.hpp"

namespace zolvi::instance {
namespace {

// Printable ASCII stays; every other byte is written as %XX. Blanks separate
// the fields of an access line, so there they are escaped too.
std::string printable(std::string_view text, std::string_view fallback, bool keepBlanks = false) {
  // The fallback keeps the number of fields constant when a value is empty.
  if (text.empty()) return std::string(fallback);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would otherwise compare as negative.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte > 0x20 && byte < 0x7f) || (keepBlanks && byte == 0x20)) {
      out.push_back(c);
    } else {
      platform::text::appendPercentEscape(out, byte);
    }
  }
  return out;
}

}  // namespace

// The query is cut off before escaping: GET, "/a b?x=1", 200 and 12 give "GET /a%20b 200 12ms".
std::string formatAccessLine(std::string_view method, std::string_view target, int status,
                             std::int64_t milliseconds) {
  return printable(method, "-") + " " + printable(pathOf(target), "-") + " " +
         std::to_string(status) + " " + std::to_string(milliseconds) + "ms";
}

void AccessLog::request(std::string_view method, std::string_view target, int status,
                        std::int64_t milliseconds) {
  writeLine(formatAccessLine(method, target, status, milliseconds));
}

void AccessLog::problem(std::string_view message) {
  // Blanks may stay because the message is the last part of its line; a newline in it still
  // becomes %0A.
  writeLine("error: " + printable(message, "-", /*keepBlanks=*/true));
}

void AccessLog::note(std::string_view message) {
  writeLine("note: " + printable(message, "-", /*keepBlanks=*/true));
}

void AccessLog::writeLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  // Flushed line by line, so a crash later on does not lose it in the stream's buffer.
  out_ << line << '\n' << std::flush;
}

}  // namespace zolvi::instance
