#pragma once

// Whole-file reading for files the user names or the tool collects.

#include <string>

#include "platform/error.hpp"

namespace platform::fs {

// Every byte of the file at `path`. The error is the system's description of
// the failure ("No such file or directory", "Is a directory"), without the
// path, so that the caller words the context; a file too large for memory
// fails like any unreadable one.
Result<std::string> readWholeFile(const std::string& path);

}  // namespace platform::fs
