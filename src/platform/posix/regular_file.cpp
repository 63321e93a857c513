/*
 * Opens regular files for reading, tells whether an open file belongs to the system's special
 * trees, and moves whole buffers through descriptors. openRegularFile checks the descriptor it has
 * opened, not the path, so the type and size describe the very file it returns. The two transfer
 * loops carry on after short transfers and interrupted calls.
 */
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace platform {

Result<RegularFile> openRegularFile(const std::string& path) {
  // O_NONBLOCK makes opening a FIFO return at once; regular files ignore it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(systemError(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(systemError(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(systemError(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  return RegularFile{std::move(fd), static_cast<std::size_t>(std::max<off_t>(info.st_size, 0))};
}

bool isSystemFile(const std::string& path, int fd) {
  // The file system of the open file cannot be swapped after the check;
  // the path catches the rest of /dev (a tmpfs like any other).
  struct statfs system {};
  // This catches procfs and sysfs wherever they are mounted, whatever the path says.
  if (::fstatfs(fd, &system) == 0 &&
      (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC)) {
    return true;
  }
  // Links are resolved first, so a link elsewhere that points into /dev is still recognised; a
  // path that cannot be resolved counts as no system file.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return false;
  const std::string_view where(resolved.get());
  constexpr std::array<std::string_view, 3> kSystemFolders = {"/proc/", "/sys/", "/dev/"};
  return std::any_of(kSystemFolders.begin(), kSystemFolders.end(),
                     [&](std::string_view folder) { return where.starts_with(folder); });
}

bool writeFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    // A write may take only part: after 3 of 10 bytes, the next round offers the remaining 7.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Returns fewer than `size` bytes only when the input ends first; an error gives -1, even if some
// bytes were already read into the buffer.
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

}  // namespace platform
