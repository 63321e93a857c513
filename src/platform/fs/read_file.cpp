#include "platform/fs/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace platform::fs {
namespace {

Error systemError(int error) { return Error{std::generic_category().message(error)}; }

// Reads into `buffer` until it is full or the file ends; -1 with errno set on
// failure, else the number of bytes read.
ssize_t readFully(int fd, char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, buffer + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

// The whole file, read straight into the string it is returned in. The size
// from fstat is a guess only: a file that grows meanwhile is read to its end.
Result<std::string> readFileContent(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(systemError(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(systemError(errno));

  std::string content;
  int readError = 0;
  content.resize_and_overwrite(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)),
                               [&](char* buffer, std::size_t size) {
                                 const ssize_t got = readFully(file.get(), buffer, size);
                                 if (got < 0) readError = errno;
                                 return got < 0 ? 0 : static_cast<std::size_t>(got);
                               });
  while (readError == 0) {
    char more[4096];
    const ssize_t got = readFully(file.get(), more, sizeof more);
    if (got < 0) readError = errno;
    if (got <= 0) break;
    content.append(more, static_cast<std::size_t>(got));
  }
  if (readError != 0) return std::unexpected(systemError(readError));
  return content;
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
  try {
    return readFileContent(path);
  } catch (const std::bad_alloc&) {
    return std::unexpected(systemError(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(systemError(ENOMEM));
  }
}

}  // namespace platform::fs
