/*
 * Inspects, lists and resolves paths through system calls, handing back errno on failure, except
 * that leadsToDirectory turns a failure into false. liesWithin compares text only, so links and
 * ".." count only if resolved beforehand, as realPath does.
 */
#include "platform/fs/walk.hpp"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace platform::fs {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

Result<bool> isDirectoryEntry(const std::string& path) {
  struct stat info {};
  // lstat does not follow a final symbolic link, so a link to a directory gives false here but
  // true in leadsToDirectory.
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(systemError(errno));
  return S_ISDIR(info.st_mode);
}

bool leadsToDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
  if (!directory) return std::unexpected(systemError(errno));
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on failure; only a cleared errno tells them apart
    // after the loop.
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::unexpected(systemError(errno));
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> realPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr),
                                                          &::free);
  if (!resolved) return std::unexpected(systemError(errno));
  return std::string(resolved.get());
}

Result<std::string> openedPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0) return std::unexpected(systemError(errno));
  // readlink writes no terminator, so its returned length sets the string's end.
  target.resize(static_cast<std::size_t>(length));
  return target;
}

bool liesWithin(std::string_view path, std::string_view directory) {
  // "/" already ends in the slash that the test below expects after the prefix.
  if (directory == "/") return true;
  // With directory "/a/b", "/a/b/c" passes but "/a/bc" fails, as its next character is 'c'.
  return path.starts_with(directory) &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

}  // namespace platform::fs
