#pragma once

// The folder that the edge runtime serves functions from: one folder per
// function, named by its slug, and the shared folder. The instance replaces a
// function's folder as a whole, so that the runtime sees the old or the new
// version and never a part or a mix: the new folder is built in a staging
// folder beside the served ones (same file system), flushed file by file,
// then swapped in with one renameat2(RENAME_EXCHANGE) and the old one
// removed. Which folders the instance may touch is the caller's record; this
// class only writes where it is told to.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "instance/functions_folder/function_layout.hpp"
#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance {

// Where builds and replaced folders wait; the runtime never routes to it (a
// slug cannot start with ".") and the instance empties it at start.
inline constexpr char kStagingFolder[] = ".zolvi-instance";

struct FunctionsFolderSettings {
  // Runs once a new folder is complete and flushed, right before it is
  // swapped in. Empty in the program; a test build of it pauses here to
  // crash the instance in between.
  std::function<void(std::string_view slug)> beforeSwap;
  // renameat2 itself; a test hands in one that refuses RENAME_EXCHANGE, as
  // some file systems do.
  std::function<int(int, const char*, int, const char*, unsigned)> rename;
};

class FunctionsFolder {
 public:
  // Opens `path`, creating it when missing, and empties its staging folder.
  static platform::Result<std::unique_ptr<FunctionsFolder>> open(
      const std::string& path, FunctionsFolderSettings settings = {});

  const std::string& path() const { return path_; }

  // Opens the folder again when `path` no longer names the folder held open
  // (removed, or replaced by another), creating it as at the start; true
  // when it did. The caller runs no other step meanwhile.
  platform::Result<bool> reopenIfReplaced();

  // What tells `slug`'s folder from another of the same name (its inode and
  // change time); 0 when there is no folder of that name (a link or a file
  // is none).
  platform::Result<std::int64_t> identity(const std::string& slug) const;
  // Whether anything at all has the name `slug` in the folder.
  platform::Result<bool> occupied(const std::string& slug) const;
  // Whether `slug`'s folder holds exactly `files` (regular files only); a
  // symbolic link in its place holds nothing.
  platform::Result<bool> holds(const std::string& slug, const std::vector<PlacedFile>& files) const;

  // Empty when every path the files of `slug` take in the folder, the
  // staging folder included, fits the system's limits (PATH_MAX, 255 bytes
  // a name, less for the temporary names of shared files); otherwise the
  // reason, worded for a 400 answer.
  std::string pathRefusal(const std::string& slug, const FunctionLayout& layout) const;

  // Fails, writing nothing, when a folder on the way to one of the shared
  // `files` is a symbolic link or no folder at all: a deploy checks this
  // before it is stored, since no later step could write there.
  platform::Result<void> checkShared(const std::vector<PlacedFile>& files) const;

  // Makes `files` the whole content of `slug`'s folder, replacing the folder
  // there (a new function's folder must not exist yet).
  platform::Result<void> publish(const std::string& slug, const std::vector<PlacedFile>& files);
  // Removes `slug`'s folder, if any.
  platform::Result<void> remove(const std::string& slug);
  // Writes every shared file whose content differs, each replaced as a whole;
  // returns their paths below the shared folder.
  platform::Result<std::vector<std::string>> writeShared(const std::vector<PlacedFile>& files);

  // False after the first refusal of RENAME_EXCHANGE: replacing a folder then
  // leaves a short moment in which it is missing.
  bool exchangesAtomically() const;

 private:
  FunctionsFolder(std::string path, platform::UniqueFd folder, platform::UniqueFd staging,
                  FunctionsFolderSettings settings)
      : path_(std::move(path)),
        folder_(std::move(folder)),
        staging_(std::move(staging)),
        settings_(std::move(settings)) {}

  bool probeExchange();
  platform::Result<void> build(const std::string& built, const std::vector<PlacedFile>& files);
  platform::Result<void> swapIn(const std::string& built, const std::string& slug, bool replacing);
  platform::Result<void> moveAway(const std::string& slug, const std::string& into);
  void discard(const std::string& staged) const;
  std::string stagedName(std::string_view kind);
  std::string shown(std::string_view relative) const;

  std::string path_;
  platform::UniqueFd folder_;
  platform::UniqueFd staging_;
  FunctionsFolderSettings settings_;
  mutable std::mutex mutex_;  // one change at a time
  bool exchanges_ = true;
  unsigned staged_ = 0;  // names in the staging folder
};

}  // namespace zolvi::instance
