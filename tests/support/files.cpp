#include "support/files.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

namespace {

std::map<std::string, std::string> walkOnce(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(root).generic_string()] = readFile(entry.path());
    }
  }
  return files;
}

}  // namespace

std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
  // A folder that a running instance swaps can vanish under the walk for a
  // moment: the walk starts again, a few times, before it gives up.
  constexpr int kAttempts = 50;
  for (int attempt = 1;; ++attempt) {
    try {
      return walkOnce(root);
    } catch (const std::filesystem::filesystem_error&) {
      if (attempt == kAttempts) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace testsupport
