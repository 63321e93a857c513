#include "utils/files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/arena.hpp"
#include "platform/fs/walk.hpp"
#include "platform/path/path.hpp"
#include "platform/regular_file.hpp"

namespace zolvi::utils {
namespace {

using platform::Error;
using platform::Result;

// Every kind of module the edge runtime imports: a function written with JSX,
// with ES-module extensions or with a Wasm module must arrive whole, or it
// deploys and then fails when called.
constexpr std::array<std::string_view, 11> kDeployableExtensions = {
    ".ts", ".tsx", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs", ".json", ".jsonc", ".wasm"};

// Found by scanning back from the end: a "." before any separator starts it;
// compared byte for byte, so "foo.TS" is no module.
bool hasDeployableExtension(std::string_view walkPath) {
  const std::size_t mark = walkPath.find_last_of("./\\");
  if (mark == std::string_view::npos || walkPath[mark] != '.') return false;
  return std::ranges::find(kDeployableExtensions, walkPath.substr(mark)) !=
         kDeployableExtensions.end();
}

// A file read into memory of its own, to its end.
Result<platform::Bytes> readIntoOwnBuffer(int fd, std::size_t sizeHint) {
  auto content = platform::readToEnd(fd, sizeHint);
  if (!content) return std::unexpected(content.error());
  return platform::Bytes(std::move(*content));
}

// The place in the shared arena that the walk's size of a file reserved.
struct Slot {
  const platform::Arena* arena = nullptr;  // none: the file gets a buffer of its own
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Fills the file's slot; a file that shrank since the walk is as long as what
// was read, one that grew moves with its whole content to a buffer of its own.
Result<platform::Bytes> readIntoSlot(int fd, const Slot& slot) {
  char* const start = slot.arena->data() + slot.offset;
  const ssize_t got = platform::readFully(fd, start, slot.size);
  if (got < 0) return std::unexpected(platform::systemError(errno));
  const auto filled = static_cast<std::size_t>(got);
  if (filled < slot.size) return slot.arena->view(slot.offset, filled);

  char probe[4096];
  const ssize_t more = platform::readFully(fd, probe, sizeof probe);
  if (more < 0) return std::unexpected(platform::systemError(errno));
  if (more == 0) return slot.arena->view(slot.offset, filled);
  std::string content;
  content.reserve(slot.size + static_cast<std::size_t>(more));
  content.append(start, slot.size).append(probe, static_cast<std::size_t>(more));
  if (auto rest = platform::readRest(fd, content); !rest) return std::unexpected(rest.error());
  return platform::Bytes(std::move(content));
}

// Opens a collected file, never blocking, and keeps it only when it is a
// regular file inside the collected directory: a symbolic link is followed as
// long as it stays there, so that a link to /proc/self/environ or to a key
// elsewhere never travels with the function.
Result<platform::RegularFile> openCollected(const std::string& path, const CollectedRoot& root) {
  auto file = platform::openRegularFile(path);
  if (!file) return std::unexpected(file.error());
  auto real = platform::fs::openedPath(file->fd.get());
  if (!real) return std::unexpected(real.error());
  if (!platform::fs::liesWithin(*real, root.realPath)) {
    return platform::fail("a symbolic link leads outside the directory " + root.shownAs);
  }
  return file;
}

// The file as it is now, opened anew: it may have changed since the walk. A
// file too large for memory costs that file only, like any unreadable one.
Result<platform::Bytes> readFoundFile(const std::string& path, const CollectedRoot& root,
                                      const Slot& slot) {
  auto file = openCollected(path, root);
  if (!file) return std::unexpected(file.error());
  try {
    if (slot.arena == nullptr) return readIntoOwnBuffer(file->fd.get(), file->size);
    return readIntoSlot(file->fd.get(), slot);
  } catch (const std::bad_alloc&) {
    return std::unexpected(platform::systemError(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(platform::systemError(ENOMEM));
  }
}

void warnUnreadable(platform::log::Logger& logger, std::string_view walkPath, const Error& error) {
  logger.print(fmt::format("Warning: failed to read file {}: {}", walkPath, error.message));
}

// The entry names of a directory in byte order; errors name the path.
Result<std::vector<std::string>> listDirectory(const std::string& path,
                                               const platform::Environment& env) {
  auto names = platform::fs::listDirectory(env.resolve(path));
  if (!names) return std::unexpected(platform::wrapError(path, names.error()));
  return names;
}

class FileCollector {
 public:
  FileCollector(const std::string& root, platform::log::Logger& logger,
                const platform::Environment& env)
      : root_(root), logger_(logger), env_(env) {}

  Result<void> walk() {
    const auto isDirectory = platform::fs::isDirectoryEntry(env_.resolve(root_));
    if (!isDirectory) return std::unexpected(platform::wrapError(root_, isDirectory.error()));
    auto realRoot = platform::fs::realPath(env_.resolve(root_));
    if (!realRoot) return std::unexpected(platform::wrapError(root_, realRoot.error()));
    found_.root = {platform::path::clean(root_), std::move(*realRoot)};
    if (!*isDirectory) {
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

  FoundFiles takeFound() { return std::move(found_); }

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
    const auto isDirectory = platform::fs::isDirectoryEntry(env_.resolve(walkPath));
    if (!isDirectory) return std::unexpected(platform::wrapError(walkPath, isDirectory.error()));
    if (!*isDirectory) {
      visitFile(walkPath, relativePath);
      return {};
    }
    auto names = listDirectory(walkPath, env_);
    if (!names) return std::unexpected(names.error());
    open_.push_back({std::move(walkPath), std::move(relativePath), std::move(*names), 0});
    return {};
  }

  // Opening the file here, not only when it is read, reports an unreadable
  // file at its place in the walk, before a later directory can fail it.
  void visitFile(const std::string& walkPath, std::string relativePath) {
    if (!hasDeployableExtension(walkPath)) return;
    auto file = openCollected(env_.resolve(walkPath), found_.root);
    if (!file) {
      warnUnreadable(logger_, walkPath, file.error());
      return;
    }
    // Uploaded names use "/" only, so a backslash in a file name becomes one too.
    std::replace(relativePath.begin(), relativePath.end(), '\\', '/');
    found_.files.push_back({walkPath, std::move(relativePath), file->size});
  }

  const std::string& root_;
  platform::log::Logger& logger_;
  const platform::Environment& env_;
  std::vector<OpenDirectory> open_;
  FoundFiles found_;
};

}  // namespace

Result<FoundFiles> findFiles(const std::string& directory, platform::log::Logger& logger,
                             const platform::Environment& env) {
  FileCollector collector(directory, logger, env);
  if (auto walked = collector.walk(); !walked) return std::unexpected(walked.error());
  return collector.takeFound();
}

std::vector<model::FileItem> readFiles(const FoundFiles& found, platform::log::Logger& logger,
                                       const platform::Environment& env) {
  // Files that reported no size (empty ones, and those of /proc that have
  // content all the same) are read into buffers of their own, and so is every
  // file when there is no memory for the arena in one piece.
  std::size_t total = 0;
  for (const FoundFile& file : found.files) total += file.size;
  std::optional<platform::Arena> arena;
  if (total > 0) {
    if (auto allocated = platform::Arena::allocate(total)) arena = std::move(*allocated);
  }

  std::vector<model::FileItem> files;
  files.reserve(found.files.size());
  std::size_t offset = 0;
  for (const FoundFile& file : found.files) {
    Slot slot;
    if (arena && file.size > 0) slot = Slot{&*arena, offset, file.size};
    offset += file.size;
    auto content = readFoundFile(env.resolve(file.walkPath), found.root, slot);
    if (!content) {
      warnUnreadable(logger, file.walkPath, content.error());
      continue;
    }
    files.push_back({file.name, std::move(*content)});
  }
  return files;
}

Result<std::vector<model::FileItem>> LoadFiles(const std::string& directory,
                                               platform::log::Logger& logger,
                                               const platform::Environment& env) {
  struct stat info {};
  if (::stat(env.resolve(directory).c_str(), &info) != 0) {
    return std::unexpected(
        platform::systemError("directory does not exist or is not accessible", errno));
  }
  if (!S_ISDIR(info.st_mode)) return platform::fail(directory + " is not a directory");

  auto found = findFiles(directory, logger, env);
  if (!found) {
    return std::unexpected(platform::wrapError("failed to traverse directory", found.error()));
  }
  auto files = readFiles(*found, logger, env);
  if (files.empty()) return std::unexpected(noDeployableFiles(directory));
  return files;
}

platform::Error noDeployableFiles(const std::string& directory) {
  return {"no deployable files (" + std::string(kDeployableKinds) + ") found in directory " +
          directory};
}

bool isNoDeployableFiles(const platform::Error& error, const std::string& directory) {
  return error.message == noDeployableFiles(directory).message;
}

}  // namespace zolvi::utils
