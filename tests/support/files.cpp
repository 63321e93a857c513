/*
 * Copies a file's bytes into a string, in binary mode so that nothing is converted.
 */
#include "support/files.hpp"

#include <fstream>
#include <sstream>

namespace testsupport {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace testsupport
