#pragma once

// File-system steps that survive a crash once they returned: every write is
// flushed with fsync, and so is the folder that names it. Paths are relative
// to a folder's descriptor and never follow a symbolic link.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance::durable {

// Flushes a file or folder to disk; `shownAs` names it in the error.
platform::Result<void> sync(int fd, std::string_view shownAs);

// Opens the folder `name` below `parentFd`, creating it with `mode` when
// missing (the parent is then flushed). A symbolic link or anything but a
// folder there is refused.
platform::Result<platform::UniqueFd> openFolder(int parentFd, const std::string& name, mode_t mode,
                                                std::string_view shownAs);

// Creates the new file `name` below `folderFd` with `mode` and `content`,
// flushed; it must not exist yet.
platform::Result<void> createFile(int folderFd, const std::string& name, std::string_view content,
                                  mode_t mode, std::string_view shownAs);

// Replaces (or creates) `name` below `folderFd` as a whole: the content goes
// to a temporary file beside it, flushed, then renamed over the old one, and
// the folder is flushed. A reader sees the old or the new content, never a
// part.
platform::Result<void> replaceFile(int folderFd, const std::string& name, std::string_view content,
                                   mode_t mode, std::string_view shownAs);

// The content of the regular file `name` below `folderFd`; an empty optional
// when there is none (a symbolic link or another kind of file counts as
// none, since it is never what the instance wrote).
platform::Result<std::optional<std::string>> readFileIfRegular(int folderFd,
                                                               const std::string& name,
                                                               std::string_view shownAs);

// Removes `name` below `folderFd` with everything below it, without
// following a symbolic link anywhere: a link is removed, never what it names.
// Nothing there is no failure.
platform::Result<void> removeTree(int folderFd, const std::string& name, std::string_view shownAs);

}  // namespace zolvi::instance::durable
