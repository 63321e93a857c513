#pragma once

// Writing files whose names come from elsewhere (a server, an archive) below
// one directory, and nowhere else: neither ".." parts nor symbolic links, on
// the way or at the end, take a write out of it.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace platform::fs {

// Creates `path` and every missing parent with `mode`; an existing directory
// (or a symbolic link to one) is fine. Errors name `shownAs`.
Result<void> createDirectories(const std::string& path, mode_t mode, std::string_view shownAs);

// Whether this system can hold the file name `name` ("/" separating its
// folders) exactly as it is: always on Linux; on Windows not with "\\" (a
// separator there), ":" (an alternate data stream), a device name such as
// CON or NUL (with or without extension), or a part ending in a dot or blank.
Result<void> checkName(std::string_view name);

class ConfinedDirectory {
 public:
  // Opens the existing directory `path`; messages show it as `shownAs`.
  static Result<ConfinedDirectory> open(const std::string& path, std::string shownAs);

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
  Result<void> writeFile(std::string_view name, std::string_view content, mode_t fileMode,
                         mode_t directoryMode) const;

 private:
  ConfinedDirectory(UniqueFd fd, std::string shownAs)
      : fd_(std::move(fd)), shownAs_(std::move(shownAs)) {}

  Result<void> requireRegular(int fd, std::string_view relative) const;
  Result<UniqueFd> openBeneath(const std::string& relative, int flags, mode_t mode) const;
  Result<UniqueFd> openSubdirectory(const std::string& relative, int parentFd,
                                    std::string_view lastPart, mode_t mode) const;
  std::string shown(std::string_view relative) const;
  Error failure(std::string_view operation, std::string_view relative, int code) const;

  UniqueFd fd_;
  std::string shownAs_;
#ifdef _WIN32
  std::string root_;  // the directory's full path, links resolved, that later opens start from
#endif
};

}  // namespace platform::fs
