#pragma once

// Whole-file reading for files the user names or the tool collects.

#include <cstddef>
#include <string>

#include "platform/error.hpp"

namespace platform::fs {

// Every byte of the regular file at `path`, symbolic links followed. The
// error is the system's description of the failure ("No such file or
// directory", "Is a directory"), "not a regular file" for a FIFO, socket or
// device (which would block or never end), "a file of the system below
// /proc, /sys or /dev" for what isSystemFile() finds (such a file can be the
// process's own environment, keys included), or "File too large" past
// `limit` bytes, without the path, so that the caller words the context.
Result<std::string> readWholeFile(const std::string& path, std::size_t limit);

}  // namespace platform::fs
