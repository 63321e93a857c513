#pragma once

// What a walk through a directory tree asks of the system: the kind of an
// entry without following links, the folder's entries, and where a path or
// an open file really is. Errors carry the system's message alone.

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::fs {

// Whether `path` itself is a directory; a symbolic link (on Windows any
// reparse point: link, junction, mount point) is not one, wherever it leads.
Result<bool> isDirectoryEntry(const std::string& path);

// Whether `path` leads to a directory, links followed.
bool leadsToDirectory(const std::string& path);

// The entry names of a directory, "." and ".." left out, in byte order.
Result<std::vector<std::string>> listDirectory(const std::string& path);

// `path` with every link, "." and ".." resolved.
Result<std::string> realPath(const std::string& path);

// Where the file behind the descriptor `fd` really is: the system's own
// record, so that a link swapped after any check of ours cannot mislead it.
Result<std::string> openedPath(int fd);

// Whether the real path `path` is the real path `directory` or lies below it.
bool liesWithin(std::string_view path, std::string_view directory);

}  // namespace platform::fs
