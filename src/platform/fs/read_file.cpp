#include "platform/fs/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"

namespace platform::fs {
namespace {

// The whole file, read straight into the string it is returned in. The size
// from fstat is a guess only: a file that grows meanwhile is read to its end.
Result<std::string> readFileContent(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(systemError(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(systemError(errno));
  return readToEnd(file.get(), static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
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
