#include "instance/functions_folder/functions_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "instance/functions_folder/durable_files.hpp"
#include "platform/fs/read_file.hpp"

namespace zolvi::instance {
namespace {

constexpr mode_t kFolderMode = 0755;  // the runtime's user reads what the instance writes
constexpr mode_t kFileMode = 0644;
constexpr mode_t kStagingMode = 0700;  // builds are nobody else's business until swapped in
constexpr std::size_t kMaxComparedFile = std::size_t{1} << 30;
// The longest names the folder writer adds: a staged folder
// ("build-4294967295") and the temporary name beside a replaced shared file
// ("." NAME ".zolvi-tmp-" PID "-" COUNTER: 30 bytes more than NAME).
constexpr std::size_t kLongestStagedName = 16;
constexpr std::size_t kTemporaryNameExtra = 30;

int systemRename(int fromFd, const char* from, int toFd, const char* to, unsigned flags) {
  return ::renameat2(fromFd, from, toFd, to, flags);
}

// The file systems that lack RENAME_EXCHANGE say so with one of these.
bool refusesExchange(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

// "lib/util.ts" -> {"lib"}, "index.ts" -> {}.
std::vector<std::string> foldersOf(const std::string& path) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
    folders.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return folders;
}

// The first part of `path` longer than `limit` bytes, or empty.
std::string_view longPart(std::string_view path, std::size_t limit) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (part.size() > limit) return part;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return {};
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens (creating) the folders of `path` below `rootFd`; the descriptor of
// the last one, or of the root itself.
platform::Result<platform::UniqueFd> openParent(int rootFd, const std::string& path,
                                                std::string_view shownAs) {
  platform::UniqueFd current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return std::unexpected(platform::systemError("dup", errno));
  for (const auto& folder : foldersOf(path)) {
    auto next = durable::openFolder(current.get(), folder, kFolderMode, shownAs);
    if (!next) return std::unexpected(next.error());
    current = std::move(*next);
  }
  return current;
}

// Creates the folder when missing, 0755 whatever the umask: the runtime's
// user reads it, nobody else writes it. Its parents are made as usual.
platform::Result<void> makeFolder(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return platform::fail("cannot create the functions folder " + path + ": it is not a folder");
  }
  std::error_code error;
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  if (error) {
    return platform::fail("cannot create the functions folder " + path + ": " + error.message());
  }
  if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    return std::unexpected(
        platform::systemError("cannot create the functions folder " + path, errno));
  }
  if (::chmod(path.c_str(), kFolderMode) != 0) {
    return std::unexpected(platform::systemError("chmod " + path, errno));
  }
  return {};
}

// The folder at `path`, created when missing and locked, and its staging
// folder, emptied.
struct OpenedFolder {
  platform::UniqueFd folder;
  platform::UniqueFd staging;
};

platform::Result<OpenedFolder> openAndLock(const std::string& path) {
  if (auto made = makeFolder(path); !made) return std::unexpected(made.error());
  platform::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(platform::systemError("open " + path, errno));
  // One writer per folder: a second instance would empty the first's staging.
  if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return platform::fail("the functions folder " + path +
                            " is in use by another zolvi-instance");
    }
    return std::unexpected(platform::systemError("lock " + path, errno));
  }
  const std::string stagingPath = path + "/" + kStagingFolder;
  // Leftovers of a run that ended between building and swapping.
  if (auto emptied = durable::removeTree(folder.get(), kStagingFolder, stagingPath); !emptied) {
    return std::unexpected(platform::wrapError("cannot empty " + stagingPath, emptied.error()));
  }
  auto staging = durable::openFolder(folder.get(), kStagingFolder, kStagingMode, stagingPath);
  if (!staging) return std::unexpected(staging.error());
  return OpenedFolder{std::move(folder), std::move(*staging)};
}

}  // namespace

platform::Result<std::unique_ptr<FunctionsFolder>> FunctionsFolder::open(
    const std::string& path, FunctionsFolderSettings settings) {
  auto opened = openAndLock(path);
  if (!opened) return std::unexpected(opened.error());
  if (!settings.rename) settings.rename = systemRename;
  std::unique_ptr<FunctionsFolder> folder(new FunctionsFolder(
      path, std::move(opened->folder), std::move(opened->staging), std::move(settings)));
  folder->exchanges_ = folder->probeExchange();
  return folder;
}

platform::Result<bool> FunctionsFolder::reopenIfReplaced() {
  std::lock_guard lock(mutex_);
  struct stat named {};
  struct stat held {};
  if (::fstat(folder_.get(), &held) != 0) {
    return std::unexpected(platform::systemError("stat " + path_, errno));
  }
  if (::stat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino) {
    return false;
  }
  auto opened = openAndLock(path_);
  if (!opened) return std::unexpected(opened.error());
  folder_ = std::move(opened->folder);
  staging_ = std::move(opened->staging);
  return true;
}

// Exchanges two empty folders in the staging folder, so that the start can
// tell whether replacing a function's folder leaves a gap.
bool FunctionsFolder::probeExchange() {
  const int staging = staging_.get();
  if (::mkdirat(staging, "probe-a", kStagingMode) != 0 ||
      ::mkdirat(staging, "probe-b", kStagingMode) != 0) {
    return true;  // the first real exchange decides
  }
  const bool refused =
      settings_.rename(staging, "probe-a", staging, "probe-b", RENAME_EXCHANGE) != 0 &&
      refusesExchange(errno);
  ::unlinkat(staging, "probe-a", AT_REMOVEDIR);
  ::unlinkat(staging, "probe-b", AT_REMOVEDIR);
  return !refused;
}

std::string FunctionsFolder::shown(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

bool FunctionsFolder::exchangesAtomically() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

platform::Result<std::int64_t> FunctionsFolder::identity(const std::string& slug) const {
  struct stat info {};
  if (::fstatat(folder_.get(), slug.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return 0;
    return std::unexpected(platform::systemError("stat " + shown(slug), errno));
  }
  if (!S_ISDIR(info.st_mode)) return 0;
  // The inode alone would not do: a folder made right after one was removed
  // often gets its number. Its change time tells the two apart; nothing
  // the instance does changes it once the folder is swapped in.
  const auto changed = static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1000000000U +
                       static_cast<std::uint64_t>(info.st_ctim.tv_nsec);
  const std::uint64_t mixed =
      (static_cast<std::uint64_t>(info.st_ino) * 0x9E3779B97F4A7C15U) ^ changed;
  return static_cast<std::int64_t>(mixed >> 1) | 1;  // positive, never 0
}

platform::Result<bool> FunctionsFolder::occupied(const std::string& slug) const {
  struct stat info {};
  if (::fstatat(folder_.get(), slug.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(platform::systemError("stat " + shown(slug), errno));
}

platform::Result<bool> FunctionsFolder::holds(const std::string& slug,
                                              const std::vector<PlacedFile>& files) const {
  struct stat info {};
  if (::fstatat(folder_.get(), slug.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(platform::systemError("stat " + shown(slug), errno));
  }
  if (!S_ISDIR(info.st_mode)) return false;
  std::map<std::string, std::string_view> wanted;
  for (const auto& file : files) wanted[file.path] = file.content;
  const std::filesystem::path root = shown(slug);
  std::error_code error;
  std::size_t found = 0;
  for (std::filesystem::recursive_directory_iterator entry(root, error), end;
       !error && entry != end; entry.increment(error)) {
    const auto status = entry->symlink_status(error);
    if (error) break;
    if (std::filesystem::is_directory(status)) continue;
    if (!std::filesystem::is_regular_file(status)) return false;
    const auto relative = entry->path().lexically_relative(root).generic_string();
    const auto expected = wanted.find(relative);
    if (expected == wanted.end()) return false;
    auto content = platform::fs::readWholeFile(entry->path().string(), kMaxComparedFile);
    if (!content || *content != expected->second) return false;
    ++found;
  }
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return false;
    return platform::fail("cannot read " + root.string() + ": " + error.message());
  }
  return found == wanted.size();
}

std::string FunctionsFolder::pathRefusal(const std::string& slug,
                                         const FunctionLayout& layout) const {
  const std::string nameMax = std::to_string(NAME_MAX) + " bytes";
  if (slug.size() > NAME_MAX) return "the slug is longer than " + nameMax;
  // A file below the staging folder has the longest path of the two.
  const std::size_t root = path_.size() + 1 + sizeof kStagingFolder + kLongestStagedName + 1;
  const auto refuse = [&](const PlacedFile& file, std::size_t limit) -> std::string {
    if (const auto part = longPart(file.path, NAME_MAX); !part.empty()) {
      return "the file name " + inQuotes(file.path) + " has a part longer than " + nameMax;
    }
    if (baseName(file.path).size() > limit) {
      return "the shared file name " + inQuotes(file.path) + " is longer than " +
             std::to_string(limit) + " bytes";
    }
    if (root + file.path.size() + kTemporaryNameExtra >= PATH_MAX) {
      return "the file " + inQuotes(file.path) + " would take a path longer than " +
             std::to_string(PATH_MAX) + " bytes in the functions folder";
    }
    return {};
  };
  for (const auto& file : layout.own) {
    if (auto refusal = refuse(file, NAME_MAX); !refusal.empty()) return refusal;
  }
  for (const auto& file : layout.shared) {
    if (auto refusal = refuse(file, NAME_MAX - kTemporaryNameExtra); !refusal.empty()) {
      return refusal;
    }
  }
  return {};
}

platform::Result<void> FunctionsFolder::checkShared(const std::vector<PlacedFile>& files) const {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  for (const auto& file : files) {
    std::vector<std::string> folders = foldersOf(file.path);
    folders.insert(folders.begin(), kSharedFolder);
    platform::UniqueFd current(::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) return std::unexpected(platform::systemError("dup", errno));
    std::string reached = path_;
    for (const auto& folder : folders) {
      reached.append("/").append(folder);
      platform::UniqueFd next(::openat(current.get(), folder.c_str(), flags));
      if (next.get() < 0 && errno == ENOENT) break;  // made when written
      if (next.get() < 0) return std::unexpected(platform::systemError("open " + reached, errno));
      current = std::move(next);
    }
  }
  return {};
}

std::string FunctionsFolder::stagedName(std::string_view kind) {
  return std::string(kind) + "-" + std::to_string(staged_++);
}

platform::Result<void> FunctionsFolder::build(const std::string& built,
                                              const std::vector<PlacedFile>& files) {
  const std::string builtShown = shown(std::string(kStagingFolder) + "/" + built);
  auto root = durable::openFolder(staging_.get(), built, kFolderMode, builtShown);
  if (!root) return std::unexpected(root.error());
  std::set<std::string> folders;
  for (const auto& file : files) {
    const auto fileShown = builtShown + "/" + file.path;
    auto parent = openParent(root->get(), file.path, fileShown);
    if (!parent) return std::unexpected(parent.error());
    if (auto created = durable::createFile(parent->get(), baseName(file.path), file.content,
                                           kFileMode, fileShown);
        !created) {
      return std::unexpected(created.error());
    }
    const auto slash = file.path.rfind('/');
    if (slash != std::string::npos) folders.insert(file.path.substr(0, slash));
  }
  // Every folder names its files only once it is flushed itself.
  for (const auto& folder : folders) {
    std::string shownFolder = builtShown;
    shownFolder.append("/").append(folder);
    auto opened = openParent(root->get(), folder + "/", shownFolder);
    if (!opened) return std::unexpected(opened.error());
    if (auto synced = durable::sync(opened->get(), builtShown); !synced) {
      return std::unexpected(synced.error());
    }
  }
  return durable::sync(root->get(), builtShown);
}

void FunctionsFolder::discard(const std::string& staged) const {
  // Through the staging folder's descriptor: a link planted in its place
  // never leads the removal elsewhere. A leftover goes at the next start.
  static_cast<void>(durable::removeTree(staging_.get(), staged,
                                        shown(std::string(kStagingFolder) + "/" + staged)));
}

platform::Result<void> FunctionsFolder::moveAway(const std::string& slug, const std::string& into) {
  if (::renameat(folder_.get(), slug.c_str(), staging_.get(), into.c_str()) != 0) {
    return std::unexpected(platform::systemError("move away " + shown(slug), errno));
  }
  return {};
}

platform::Result<void> FunctionsFolder::swapIn(const std::string& built, const std::string& slug,
                                               bool replacing) {
  if (!replacing) {
    // RENAME_NOREPLACE: a folder placed there meanwhile is never replaced;
    // without it, the check in publish has to do.
    int moved = settings_.rename(staging_.get(), built.c_str(), folder_.get(), slug.c_str(),
                                 RENAME_NOREPLACE);
    if (moved != 0 && refusesExchange(errno)) {
      moved = ::renameat(staging_.get(), built.c_str(), folder_.get(), slug.c_str());
    }
    if (moved != 0) return std::unexpected(platform::systemError("move in " + shown(slug), errno));
    return durable::sync(folder_.get(), path_);
  }
  if (exchanges_) {
    if (settings_.rename(staging_.get(), built.c_str(), folder_.get(), slug.c_str(),
                         RENAME_EXCHANGE) == 0) {
      // The old version now has the build's name in the staging folder.
      return durable::sync(folder_.get(), path_);
    }
    if (!refusesExchange(errno)) {
      return std::unexpected(platform::systemError("swap in " + shown(slug), errno));
    }
    exchanges_ = false;
  }
  // Without RENAME_EXCHANGE the old folder goes first: for a moment there is
  // none, and a crash right then leaves it missing until the next start.
  const std::string old = stagedName("old");
  if (auto moved = moveAway(slug, old); !moved) return moved;
  if (::renameat(staging_.get(), built.c_str(), folder_.get(), slug.c_str()) != 0) {
    const int code = errno;
    ::renameat(staging_.get(), old.c_str(), folder_.get(), slug.c_str());
    return std::unexpected(platform::systemError("move in " + shown(slug), code));
  }
  if (auto synced = durable::sync(folder_.get(), path_); !synced) return synced;
  discard(old);
  return {};
}

platform::Result<void> FunctionsFolder::publish(const std::string& slug,
                                                const std::vector<PlacedFile>& files) {
  std::lock_guard lock(mutex_);
  auto replacing = occupied(slug);
  if (!replacing) return std::unexpected(replacing.error());
  const std::string built = stagedName("build");
  // A build that failed half way (a full disk) goes at once, so that the
  // next one has the room back.
  if (auto done = build(built, files); !done) {
    discard(built);
    return done;
  }
  if (settings_.beforeSwap) settings_.beforeSwap(slug);
  auto swapped = swapIn(built, slug, *replacing);
  // After an exchange the build's name holds the old version.
  discard(built);
  return swapped;
}

platform::Result<void> FunctionsFolder::remove(const std::string& slug) {
  std::lock_guard lock(mutex_);
  auto present = occupied(slug);
  if (!present) return std::unexpected(present.error());
  if (!*present) return {};
  const std::string gone = stagedName("removed");
  if (auto moved = moveAway(slug, gone); !moved) return moved;
  if (auto synced = durable::sync(folder_.get(), path_); !synced) return synced;
  discard(gone);
  return {};
}

platform::Result<std::vector<std::string>> FunctionsFolder::writeShared(
    const std::vector<PlacedFile>& files) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> changed;
  if (files.empty()) return changed;
  auto shared =
      durable::openFolder(folder_.get(), kSharedFolder, kFolderMode, shown(kSharedFolder));
  if (!shared) return std::unexpected(shared.error());
  for (const auto& file : files) {
    const auto fileShown = shown(std::string(kSharedFolder) + "/" + file.path);
    auto parent = openParent(shared->get(), file.path, fileShown);
    if (!parent) return std::unexpected(parent.error());
    const auto name = baseName(file.path);
    auto current = durable::readFileIfRegular(parent->get(), name, fileShown);
    if (!current) return std::unexpected(current.error());
    if (*current == file.content) continue;
    if (auto replaced =
            durable::replaceFile(parent->get(), name, file.content, kFileMode, fileShown);
        !replaced) {
      return std::unexpected(replaced.error());
    }
    changed.push_back(file.path);
  }
  return changed;
}

}  // namespace zolvi::instance
