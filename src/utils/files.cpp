#include "utils/files.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/fs/read_file.hpp"
#include "platform/path/path.hpp"

namespace zolvi::utils {
namespace {

using platform::Error;
using platform::Result;

std::string systemMessage(int error) { return std::generic_category().message(error); }

Error systemError(std::string_view path, int error) {
  return Error{fmt::format("{}: {}", path, systemMessage(error))};
}

// Found by scanning back from the end: a "." before any separator starts it.
bool hasDeployableExtension(std::string_view walkPath) {
  const std::size_t mark = walkPath.find_last_of("./\\");
  if (mark == std::string_view::npos || walkPath[mark] != '.') return false;
  const std::string_view extension = walkPath.substr(mark);
  return extension == ".ts" || extension == ".js" || extension == ".json";
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// The entry names of a directory, "." and ".." left out, in byte order.
Result<std::vector<std::string>> listDirectory(const std::string& path,
                                               const platform::Environment& env) {
  const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(env.resolve(path).c_str()));
  if (!directory) return std::unexpected(systemError(path, errno));
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::unexpected(systemError(path, errno));
  std::sort(names.begin(), names.end());
  return names;
}

class FileCollector {
 public:
  FileCollector(const std::string& root, platform::log::Logger& logger,
                const platform::Environment& env)
      : root_(root), logger_(logger), env_(env) {}

  Result<void> walk() {
    struct stat info {};
    if (::lstat(env_.resolve(root_).c_str(), &info) != 0) {
      return std::unexpected(systemError(root_, errno));
    }
    if (!S_ISDIR(info.st_mode)) {
      // A link to a directory passed the caller's test but is not descended.
      visitFile(root_, ".");
      return {};
    }
    auto names = listDirectory(root_, env_);
    if (!names) return std::unexpected(names.error());
    open_.push_back({platform::path::clean(root_), "", std::move(*names), 0});
    while (!open_.empty()) {
      if (auto step = visitNext(); !step) return step;
    }
    return {};
  }

  std::vector<model::FileItem> takeFiles() { return std::move(files_); }

 private:
  // A directory being walked: its paths and the entry to visit next.
  struct OpenDirectory {
    std::string walkPath;
    std::string relativePath;
    std::vector<std::string> names;
    std::size_t next;
  };

  Result<void> visitNext() {
    OpenDirectory& current = open_.back();
    if (current.next == current.names.size()) {
      open_.pop_back();
      return {};
    }
    const std::string& name = current.names[current.next++];
    std::string walkPath = platform::path::join({current.walkPath, name});
    std::string relativePath =
        current.relativePath.empty() ? name : current.relativePath + "/" + name;
    struct stat info {};
    if (::lstat(env_.resolve(walkPath).c_str(), &info) != 0) {
      return std::unexpected(systemError(walkPath, errno));
    }
    if (!S_ISDIR(info.st_mode)) {
      visitFile(walkPath, relativePath);
      return {};
    }
    auto names = listDirectory(walkPath, env_);
    if (!names) return std::unexpected(names.error());
    open_.push_back({std::move(walkPath), std::move(relativePath), std::move(*names), 0});
    return {};
  }

  void visitFile(const std::string& walkPath, std::string relativePath) {
    if (!hasDeployableExtension(walkPath)) return;
    auto content = platform::fs::readWholeFile(env_.resolve(walkPath));
    if (!content) {
      logger_.print(
          fmt::format("Warning: failed to read file {}: {}", walkPath, content.error().message));
      return;
    }
    // Uploaded names use "/" only, so a backslash in a file name becomes one too.
    std::replace(relativePath.begin(), relativePath.end(), '\\', '/');
    files_.push_back({std::move(relativePath), std::move(*content)});
  }

  const std::string& root_;
  platform::log::Logger& logger_;
  const platform::Environment& env_;
  std::vector<OpenDirectory> open_;
  std::vector<model::FileItem> files_;
};

}  // namespace

Result<std::vector<model::FileItem>> LoadFiles(const std::string& directory,
                                               platform::log::Logger& logger,
                                               const platform::Environment& env) {
  struct stat info {};
  if (::stat(env.resolve(directory).c_str(), &info) != 0) {
    return platform::fail("directory does not exist or is not accessible: " + systemMessage(errno));
  }
  if (!S_ISDIR(info.st_mode)) return platform::fail(directory + " is not a directory");

  FileCollector collector(directory, logger, env);
  if (auto walked = collector.walk(); !walked) {
    return std::unexpected(platform::wrapError("failed to traverse directory", walked.error()));
  }
  auto files = collector.takeFiles();
  if (files.empty()) {
    return platform::fail("no deployable files (.ts, .js, .json) found in directory " + directory);
  }
  return files;
}

}  // namespace zolvi::utils
