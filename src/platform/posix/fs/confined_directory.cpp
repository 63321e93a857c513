#include "platform/fs/confined_directory.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/path/path.hpp"
#include "platform/regular_file.hpp"

namespace platform::fs {
namespace {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p: the longest missing tail is created from the top down. Returns
// 0 or the errno of the step that failed.
int makeDirectories(std::string path, mode_t mode) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  int code = errno;
  if (code == ENOENT) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return code;
    if (const int parent = makeDirectories(path.substr(0, slash), mode); parent != 0) return parent;
    if (::mkdir(path.c_str(), mode) == 0) return 0;
    code = errno;
  }
  if (code == EEXIST) return isDirectory(path) ? 0 : ENOTDIR;
  return code;
}

// openat2 below `directory`: the descriptor, or the negated errno.
int openBelow(int directory, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH;
  while (true) {
    const long fd = ::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EINTR && errno != EAGAIN) return -errno;
  }
}

}  // namespace

Result<void> createDirectories(const std::string& path, mode_t mode, std::string_view shownAs) {
  if (const int code = makeDirectories(path, mode); code != 0) {
    return std::unexpected(systemError("mkdir " + std::string(shownAs), code));
  }
  return {};
}

Result<void> checkName(std::string_view /*name*/) { return {}; }

Result<ConfinedDirectory> ConfinedDirectory::open(const std::string& path, std::string shownAs) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int code = errno;
    return std::unexpected(systemError("open " + shownAs, code));
  }
  return ConfinedDirectory(std::move(fd), std::move(shownAs));
}

Result<ConfinedDirectory> ConfinedDirectory::makeSubdirectory(std::string_view relative,
                                                              mode_t mode,
                                                              std::string shownAs) const {
  UniqueFd current;
  for (std::size_t from = 0; from < relative.size();) {
    const std::size_t end = std::min(relative.find('/', from), relative.size());
    const std::string part(relative.substr(from, end - from));
    const std::string_view reached = relative.substr(0, end);
    from = end + 1;
    const int parent = current.get() >= 0 ? current.get() : fd_.get();
    // mkdirat never follows a link in its last part: a link there is EEXIST.
    if (::mkdirat(parent, part.c_str(), mode) != 0 && errno != EEXIST) {
      return std::unexpected(failure("mkdir", reached, errno));
    }
    UniqueFd next(::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      const int code = errno;
      struct stat info {};
      if (::fstatat(parent, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(info.st_mode)) {
        return fail(shown(reached) + " is a symbolic link");
      }
      return std::unexpected(failure("open", reached, code));
    }
    current = std::move(next);
  }
  if (current.get() < 0) current = UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return std::unexpected(failure("open", "", errno));
  return ConfinedDirectory(std::move(current), std::move(shownAs));
}

Result<void> ConfinedDirectory::writeFile(std::string_view name, std::string_view content,
                                          mode_t fileMode, mode_t directoryMode) {
  const std::size_t start = name.find_first_not_of('/');
  const std::string relative =
      path::cleanName(start == std::string_view::npos ? "" : name.substr(start));
  if (relative == ".." || relative.starts_with("../")) {
    return fail("the path leads outside the directory " + shownAs_);
  }
  if (relative == ".") return fail("the path names the directory " + shownAs_ + " itself");

  // Each directory on the way is opened (or made, then opened) from the top,
  // so that the kernel checks every step; the last one reached stays open
  // for making the next one inside it.
  UniqueFd parent;
  std::size_t folder = 0;  // where the folder name ending at the next slash starts
  for (auto slash = relative.find('/'); slash != std::string::npos;
       folder = slash + 1, slash = relative.find('/', folder)) {
    const int parentFd = parent.get() >= 0 ? parent.get() : fd_.get();
    auto opened =
        openSubdirectory(relative.substr(0, slash), parentFd,
                         std::string_view(relative).substr(folder, slash - folder), directoryMode);
    if (!opened) return std::unexpected(opened.error());
    parent = std::move(*opened);
  }

  // Without O_NONBLOCK a FIFO planted at the file's place would block until a
  // reader came; only a regular file is written. It is emptied only once it
  // is known to be no file of this directory's earlier writes.
  auto file = openBeneath(relative, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, fileMode);
  if (!file) return std::unexpected(file.error());
  if (auto regular = requireRegular(file->get(), relative); !regular) return regular;
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return std::unexpected(failure("stat", relative, errno));
  const FileId id{info.st_dev, info.st_ino};
  if (auto claimed = claim(id, relative); !claimed) return claimed;
  if (::ftruncate(file->get(), 0) != 0)
    return std::unexpected(failure("truncate", relative, errno));
  if (!writeFully(file->get(), content)) {
    return std::unexpected(failure("write", relative, errno));
  }
  // A file system may report a failed write only when the file is closed.
  if (::close(file->release()) != 0 && errno != EINTR) {
    return std::unexpected(failure("close", relative, errno));
  }
  return {};
}

Result<void> ConfinedDirectory::requireRegular(int fd, std::string_view relative) const {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(failure("stat", relative, errno));
  if (!S_ISREG(info.st_mode)) return fail("open " + shown(relative) + ": not a regular file");
  // Writes to a regular file ignore O_NONBLOCK; it goes all the same, so that
  // every write is a plain blocking one.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(failure("fcntl", relative, errno));
  }
  return {};
}

Result<void> ConfinedDirectory::claim(const FileId& id, std::string_view relative) {
  if (!written_.insert(id).second) {
    return fail("open " + shown(relative) + ": an earlier file was written there already");
  }
  return {};
}

Result<UniqueFd> ConfinedDirectory::openBeneath(const std::string& relative, int flags,
                                                mode_t mode) const {
  const int fd = openBelow(fd_.get(), relative, flags, mode);
  if (fd < 0) return std::unexpected(failure("open", relative, -fd));
  return UniqueFd(fd);
}

Result<UniqueFd> ConfinedDirectory::openSubdirectory(const std::string& relative, int parentFd,
                                                     std::string_view lastPart, mode_t mode) const {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int fd = openBelow(fd_.get(), relative, kFlags, 0);
  if (fd == -ENOENT) {
    // mkdirat never follows a link in its last part, and `parentFd` was
    // itself reached below the directory.
    if (::mkdirat(parentFd, std::string(lastPart).c_str(), mode) != 0 && errno != EEXIST) {
      return std::unexpected(failure("mkdir", relative, errno));
    }
    fd = openBelow(fd_.get(), relative, kFlags, 0);
  }
  if (fd < 0) return std::unexpected(failure("open", relative, -fd));
  return UniqueFd(fd);
}

std::string ConfinedDirectory::shown(std::string_view relative) const {
  return path::join({shownAs_, relative});
}

Error ConfinedDirectory::failure(std::string_view operation, std::string_view relative,
                                 int code) const {
  if (code == EXDEV) {
    return Error{std::string(operation) + " " + shown(relative) +
                 ": a symbolic link leads outside the directory " + shownAs_};
  }
  if (code == ENXIO) {
    // What a non-blocking open for writing answers for a FIFO without a
    // reader, a socket or a device without its driver.
    return Error{std::string(operation) + " " + shown(relative) + ": not a regular file"};
  }
  if (code == ENOSYS) {
    return Error{std::string(operation) + " " + shown(relative) +
                 ": the kernel cannot confine the path (openat2 needs Linux 5.6 or later)"};
  }
  return systemError(std::string(operation) + " " + shown(relative), code);
}

}  // namespace platform::fs
