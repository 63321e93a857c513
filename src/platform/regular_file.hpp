#pragma once

// Reading files whose kind and size are not to be trusted: a name may lead to
// a FIFO, which blocks a plain open() or read() until a writer comes, or to a
// device such as /dev/zero, which never ends.

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace platform {

struct RegularFile {
  UniqueFd fd;
  std::size_t size = 0;  // as the file reported it when opened
};

// Opens `path` for reading without ever blocking and accepts it only when it
// is a regular file, symbolic links followed. Errors carry the system's
// message alone ("No such file or directory", "Is a directory"), or "not a
// regular file" for a FIFO, socket or device.
Result<RegularFile> openRegularFile(const std::string& path);

// Whether the open file `fd`, opened by `path`, is one through which the
// system shows itself rather than a file someone wrote: on Linux one of the
// proc or sys file systems, or one whose path with links resolved lies below
// /proc, /sys or /dev (/proc/self/environ holds the process's environment).
// Never on Windows, which has no such folders.
bool isSystemFile(const std::string& path, int fd);

// Reads into `buffer` until it is full or the file ends: a result below `size`
// means the end was reached. -1 with errno set on failure.
ssize_t readFully(int fd, char* buffer, std::size_t size);

// Writes all of `data`, retrying interrupted and partial writes. False with
// errno set on failure.
bool writeFully(int fd, std::string_view data);

// Appends the rest of `fd` to `content` until the file ends. Failing with
// "File too large" when `content` would pass `limit` bytes.
Result<void> readRest(int fd, std::string& content,
                      std::size_t limit = std::numeric_limits<std::size_t>::max());

// The rest of `fd`: `sizeHint` bytes read straight into the result, then
// whatever follows, so that a file that grew since its size was taken is still
// read to its end.
Result<std::string> readToEnd(int fd, std::size_t sizeHint,
                              std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace platform
