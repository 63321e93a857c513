#include "platform/fs/read_file.hpp"

#include <cerrno>
#include <new>
#include <stdexcept>

#include "platform/regular_file.hpp"

namespace platform::fs {

Result<std::string> readWholeFile(const std::string& path, std::size_t limit) {
  auto file = openRegularFile(path);
  if (!file) return std::unexpected(file.error());
  if (isSystemFile(path, file->fd.get()))
    return fail("a file of the system below /proc, /sys or /dev");
  if (file->size > limit) return std::unexpected(systemError(EFBIG));
  try {
    // The size taken at open is a guess only: a file that grows meanwhile is
    // read to its end or to the limit.
    return readToEnd(file->fd.get(), file->size, limit);
  } catch (const std::bad_alloc&) {
    return std::unexpected(systemError(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(systemError(ENOMEM));
  }
}

}  // namespace platform::fs
