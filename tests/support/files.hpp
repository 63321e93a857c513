#pragma once

// Reading back what a program under test wrote.

#include <filesystem>
#include <string>

namespace testsupport {

// The bytes of the file at `path`; empty when it cannot be read (a check of
// the content then fails and shows what is missing).
std::string readFile(const std::filesystem::path& path);

}  // namespace testsupport
