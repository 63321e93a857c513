#pragma once

// One line per request on a stream (standard error in the program):
// "METHOD PATH STATUS Nms". The path is logged without its query and with
// control and non-ASCII bytes escaped, so a line can never be split or faked;
// keys and bodies are never logged.

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

namespace zolvi::instance {

std::string formatAccessLine(std::string_view method, std::string_view target, int status,
                             std::int64_t milliseconds);

class AccessLog {
 public:
  explicit AccessLog(std::ostream& out) : out_(out) {}

  void request(std::string_view method, std::string_view target, int status,
               std::int64_t milliseconds);
  // A server-side failure worth an operator's attention; never a key or value.
  void problem(std::string_view message);
  // What the instance did beyond answering (files it wrote for a deploy);
  // never a key or value.
  void note(std::string_view message);

 private:
  void writeLine(const std::string& line);

  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace zolvi::instance
