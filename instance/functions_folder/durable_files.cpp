/*
 * Creates, replaces, reads and removes files and folders relative to a folder descriptor the
 * caller holds open, without following a link in the name given. New content passes through
 * writeNew, which syncs the file before reporting success; replaceFile then renames it over the
 * target and syncs the folder, so a crash leaves the old content or the new, not a mixture. The
 * shownAs argument only words the errors and plays no part in finding a file.
 */
#include "instance/functions_folder/durable_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace zolvi::instance::durable {
namespace {

platform::Error failure(std::string_view operation, std::string_view shownAs, int code) {
  return platform::systemError(std::string(operation) + " " + std::string(shownAs), code);
}

platform::Result<void> writeAll(int fd, std::string_view content, std::string_view shownAs) {
  while (!content.empty()) {
    const auto written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(failure("write", shownAs, errno));
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // remaining 6.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Temporary names are told apart by a counter: only this process writes
// below the folders it manages.
std::string temporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  // For "index.ts" in process 812 the first name is ".index.ts.zolvi-tmp-812-0".
  return "." + name + ".zolvi-tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

platform::Result<void> writeNew(int folderFd, const std::string& name, std::string_view content,
                                mode_t mode, std::string_view shownAs) {
  // O_EXCL makes creation fail when the name exists, even as a link, so nothing already there is
  // overwritten.
  platform::UniqueFd fd(
      ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return std::unexpected(failure("create", shownAs, errno));
  // The mode asked for, whatever the umask took away.
  if (::fchmod(fd.get(), mode) != 0) return std::unexpected(failure("chmod", shownAs, errno));
  if (auto written = writeAll(fd.get(), content, shownAs); !written) return written;
  return sync(fd.get(), shownAs);
}

}  // namespace

platform::Result<void> sync(int fd, std::string_view shownAs) {
  if (::fsync(fd) != 0) return std::unexpected(failure("fsync", shownAs, errno));
  return {};
}

// Opens the folder, creating it if absent. A folder that already exists keeps its mode; only the
// creating path applies the one given.
platform::Result<platform::UniqueFd> openFolder(int parentFd, const std::string& name, mode_t mode,
                                                std::string_view shownAs) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  platform::UniqueFd fd(::openat(parentFd, name.c_str(), flags));
  if (fd.get() >= 0) return fd;
  if (errno != ENOENT) return std::unexpected(failure("open", shownAs, errno));
  // EEXIST means the name appeared after the first open. The second open then decides whether it
  // is a real folder.
  if (::mkdirat(parentFd, name.c_str(), mode) != 0 && errno != EEXIST) {
    return std::unexpected(failure("mkdir", shownAs, errno));
  }
  fd.reset(::openat(parentFd, name.c_str(), flags));
  if (fd.get() < 0) return std::unexpected(failure("open", shownAs, errno));
  if (::fchmod(fd.get(), mode) != 0) return std::unexpected(failure("chmod", shownAs, errno));
  // The new folder's entry lives in its parent, so the parent is what must reach the disk.
  if (auto synced = sync(parentFd, shownAs); !synced) return std::unexpected(synced.error());
  return fd;
}

// Syncs the file's content but not its entry in folderFd; sync() on that folder does the latter. A
// failed write leaves the partial file in place.
platform::Result<void> createFile(int folderFd, const std::string& name, std::string_view content,
                                  mode_t mode, std::string_view shownAs) {
  return writeNew(folderFd, name, content, mode, shownAs);
}

platform::Result<void> replaceFile(int folderFd, const std::string& name, std::string_view content,
                                   mode_t mode, std::string_view shownAs) {
  // The temporary file sits in the target's own folder, since a rename cannot cross file systems.
  const std::string temporary = temporaryName(name);
  if (auto written = writeNew(folderFd, temporary, content, mode, shownAs); !written) {
    ::unlinkat(folderFd, temporary.c_str(), 0);
    return written;
  }
  if (::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
    // Saved first because unlinkat may overwrite errno.
    const int code = errno;
    ::unlinkat(folderFd, temporary.c_str(), 0);
    return std::unexpected(failure("rename over", shownAs, code));
  }
  // An error here comes after the rename, so the new content is already visible under the name.
  return sync(folderFd, shownAs);
}

platform::Result<std::optional<std::string>> readFileIfRegular(int folderFd,
                                                               const std::string& name,
                                                               std::string_view shownAs) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would block.
  platform::UniqueFd fd(
      ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // O_NOFOLLOW reports a link as ELOOP, which counts as no regular file, like a missing name.
    if (errno == ENOENT || errno == ELOOP) return std::optional<std::string>();
    return std::unexpected(failure("open", shownAs, errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(failure("stat", shownAs, errno));
  if (!S_ISREG(info.st_mode)) return std::optional<std::string>();
  std::string content;
  char buffer[65536];
  while (true) {
    const auto got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(failure("read", shownAs, errno));
    // An empty file yields an empty string, distinct from the empty optional.
    if (got == 0) return std::optional<std::string>(std::move(content));
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

platform::Result<void> removeTree(int folderFd, const std::string& name, std::string_view shownAs) {
  platform::UniqueFd fd(
      ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return {};
    // A file or a link: it goes itself.
    if (errno != ENOTDIR && errno != ELOOP) return std::unexpected(failure("open", shownAs, errno));
    if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return std::unexpected(failure("remove", shownAs, errno));
    }
    return {};
  }
  // The names are read first, so that only one folder at a time is open for
  // reading.
  std::vector<std::string> entries;
  {
    // closedir closes the descriptor given to fdopendir, so a duplicate is listed and fd stays
    // open for removing the entries.
    const int listed = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
      const int code = errno;
      if (listed >= 0) ::close(listed);
      return std::unexpected(failure("list", shownAs, code));
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view entryName = entry->d_name;
      if (entryName != "." && entryName != "..") entries.emplace_back(entryName);
    }
    ::closedir(dir);
  }
  for (const auto& entry : entries) {
    const std::string shownEntry = std::string(shownAs) + "/" + entry;
    // The first failure ends the removal, leaving the remaining entries and this folder in place.
    if (auto removed = removeTree(fd.get(), entry, shownEntry); !removed) return removed;
  }
  if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return std::unexpected(failure("remove", shownAs, errno));
  }
  return {};
}

}  // namespace zolvi::instance::durable
