#include "platform/regular_file.hpp"

#include <algorithm>
#include <cerrno>

// Reading a file to its end is the same on every system; opening it and the
// reads themselves are the system's (posix/, win32/).

namespace platform {

Result<void> readRest(int fd, std::string& content, std::size_t limit) {
  char chunk[16384];
  while (true) {
    const ssize_t got = readFully(fd, chunk, sizeof chunk);
    if (got < 0) return std::unexpected(systemError(errno));
    const auto count = static_cast<std::size_t>(got);
    // Taking the smaller value first keeps the subtraction from wrapping. With a limit of 10 and 8
    // bytes held, a chunk of 2 passes and one of 3 fails.
    if (count > limit - std::min(limit, content.size())) return std::unexpected(systemError(EFBIG));
    content.append(chunk, count);
    if (count < sizeof chunk) return {};
  }
}

Result<std::string> readToEnd(int fd, std::size_t sizeHint, std::size_t limit) {
  std::string content;
  int readError = 0;
  // Reads into the string's own storage; the callback's return value becomes the length, so a file
  // that shrank leaves no padding.
  content.resize_and_overwrite(std::min(sizeHint, limit), [&](char* buffer, std::size_t size) {
    const ssize_t got = readFully(fd, buffer, size);
    // The callback can only return a length, so the error leaves through this variable.
    if (got < 0) readError = errno;
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  });
  if (readError != 0) return std::unexpected(systemError(readError));
  // Runs even when the hint was met exactly: only another read can show that the file has ended.
  if (auto rest = readRest(fd, content, limit); !rest) return std::unexpected(rest.error());
  return content;
}

}  // namespace platform
