#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace testsupport {

#ifdef _WIN32
// Windows has no mkdtemp: a random name, taken only if no other has it.
TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("zolvi-test-" + std::to_string(random() % 1000000000U));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("no fresh temporary directory");
}
#else
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zolvi-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  // Taking an error_code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view content) const {
  // UTF-8 on every system: a narrow path is not read as UTF-8 on Windows.
  auto target = path_ / std::u8string(relative.begin(), relative.end());
  std::filesystem::create_directories(target.parent_path());
  std::ofstream file(target, std::ios::binary);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  return target;
}

}  // namespace testsupport
