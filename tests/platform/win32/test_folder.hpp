#pragma once

// A fresh folder in the temporary folder for a Windows test, removed with its
// content afterwards, with helpers that take and give UTF-8 paths.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fs/temp_file.hpp"
#include "platform/win32/wide.hpp"

namespace wintest {

inline std::filesystem::path widePath(const std::string& path) {
  return {platform::win32::toWide(path)};
}

inline platform::fs::TempDirectory makeFolder() {
  const auto temp = platform::win32::toUtf8(std::filesystem::temp_directory_path().wstring());
  auto folder = platform::fs::TempDirectory::create(temp, "zolvi-win-test-");
  if (!folder) throw std::runtime_error(folder.error().message);
  return std::move(*folder);
}

inline void writeText(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(widePath(path).parent_path());
  std::ofstream(widePath(path), std::ios::binary) << content;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(widePath(path), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace wintest
