#pragma once

// Writing files whose names come from elsewhere (a server, an archive) below
// one directory, and nowhere else: neither ".." parts nor symbolic links, on
// the way or at the end, take a write out of it.

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace platform::fs {

// Creates `path` and every missing parent with `mode`; an existing directory
// (or a symbolic link to one) is fine. Errors name `shownAs`.
Result<void> createDirectories(const std::string& path, mode_t mode, std::string_view shownAs);

// Whether this system can hold the file name `name` ("/" separating its
// folders) exactly as it is: always on Linux; on Windows not with "\\" (a
// separator there), ":" (an alternate data stream), a device name such as
// CON, NUL, CONIN$ or COM¹ (with or without extension), or a part ending in a
// dot or blank.
Result<void> checkName(std::string_view name);

class ConfinedDirectory {
 public:
  // Opens the existing directory `path`; messages show it as `shownAs`.
  static Result<ConfinedDirectory> open(const std::string& path, std::string shownAs);

  // The folder `relative` below this one ("/" between its parts, neither "."
  // nor ".." among them), made with `mode` where it is missing, as a
  // directory of its own that messages show as `shownAs`. No part may be a
  // symbolic link (on Windows a reparse point of any kind), even one that
  // stays below: "<part> is a symbolic link". The directory the user names
  // may be reached through links; a folder made or reused below it for
  // something else (a function's slug) must not be, or a link planted there
  // would send every write elsewhere.
  Result<ConfinedDirectory> makeSubdirectory(std::string_view relative, mode_t mode,
                                             std::string shownAs) const;

  // Writes `content` to `name` taken as a path below the directory: leading
  // "/" are dropped and "." and ".." parts resolved, and a name that then
  // climbs out of the directory or names the directory itself is refused.
  // Missing directories on the way are created with `directoryMode`; the file
  // is created with `fileMode` or its whole content replaced. A symbolic link
  // is followed only while it stays below the directory (never an absolute
  // one), at every step; the kernel checks each (openat2, RESOLVE_BENEATH).
  // On Windows no link or junction is followed at all, and a name that
  // checkName refuses is refused here too.
  // Only a regular file is written: a FIFO, socket or device at the name's
  // place is refused at once, never waited on.
  // A file that this object has written already is not written again: a
  // second name that reaches it (the same name, or as the file system
  // compares names one that differs in letter case, a Windows short name, a
  // hard link) is refused before anything changes, so the first stays.
  Result<void> writeFile(std::string_view name, std::string_view content, mode_t fileMode,
                         mode_t directoryMode);

 private:
  ConfinedDirectory(UniqueFd fd, std::string shownAs)
      : fd_(std::move(fd)), shownAs_(std::move(shownAs)) {}

  // A file's identity on its file system: device and inode, or on Windows
  // volume serial number and file index.
  using FileId = std::pair<std::uint64_t, std::uint64_t>;

  Result<void> requireRegular(int fd, std::string_view relative) const;
  // Takes the file `id` as written by this object, or refuses it when it was.
  Result<void> claim(const FileId& id, std::string_view relative);
  Result<UniqueFd> openBeneath(const std::string& relative, int flags, mode_t mode) const;
  Result<UniqueFd> openSubdirectory(const std::string& relative, int parentFd,
                                    std::string_view lastPart, mode_t mode) const;
  std::string shown(std::string_view relative) const;
#ifdef _WIN32
  Result<void> acceptTarget(void* file, std::string_view relative);
  // Takes over `handle`, a folder's HANDLE, whether it succeeds or not.
  static Result<ConfinedDirectory> fromHandle(void* folder, std::string shownAs);
#endif
  Error failure(std::string_view operation, std::string_view relative, int code) const;

  UniqueFd fd_;
  std::string shownAs_;
  std::set<FileId> written_;
#ifdef _WIN32
  std::string root_;  // the directory's full path, links resolved, that later opens start from
#endif
};

}  // namespace platform::fs
