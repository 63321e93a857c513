#pragma once

// Reading back what a program under test wrote.

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

// The bytes of the file at `path`; empty when it cannot be read (a check of
// the content then fails and shows what is missing).
std::string readFile(const std::filesystem::path& path);

// Every regular file below `root` by its path relative to it ("/" between
// parts), with its content; empty when `root` does not exist. A folder that
// vanishes during the walk (swapped by a running instance) restarts it.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root);

}  // namespace testsupport
