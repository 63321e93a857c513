#include "platform/fs/temp_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/random.hpp"
#include "platform/regular_file.hpp"
#include "platform/win32/wide.hpp"

namespace platform::fs {
namespace {

// A name stays taken only by chance; this many draws in a row never happen
// unless something keeps creating the very names we draw.
constexpr int kAttempts = 100;

std::string withSeparator(std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && !path.ends_with('/') && !path.ends_with('\\')) path += '\\';
  return path;
}

bool taken(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

// Creates `path` new for writing, not inherited, as a binary C runtime
// descriptor; the Windows error code on failure.
std::expected<UniqueFd, DWORD> createNew(const std::string& path) {
  win32::UniqueHandle handle(::CreateFileW(win32::toWide(path).c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return std::unexpected(::GetLastError());
  const int fd =
      ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_WRONLY | _O_BINARY);
  if (fd < 0) return std::unexpected(static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
  handle.release();
  return UniqueFd(fd);
}

}  // namespace

Result<TempFile> TempFile::create(std::string_view directory, std::string_view pattern) {
  if (pattern.empty() || pattern.find_first_of("/\\") != std::string_view::npos) {
    return fail("invalid temporary file pattern \"" + std::string(pattern) + "\"");
  }
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) {
    std::string path = withSeparator(directory).append(pattern);
    auto fd = createNew(path);
    if (!fd) return std::unexpected(win32::windowsError("open " + path, fd.error()));
    return TempFile(std::move(path), std::move(*fd));
  }
  std::string prefix = withSeparator(directory);
  prefix += pattern.substr(0, star);
  const std::string_view suffix = pattern.substr(star + 1);

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto digits = randomDigits();
    if (!digits) return std::unexpected(digits.error());
    std::string path = prefix + *digits;
    path += suffix;
    auto fd = createNew(path);
    if (fd) return TempFile(std::move(path), std::move(*fd));
    if (!taken(fd.error())) return std::unexpected(win32::windowsError("open " + path, fd.error()));
  }
  return fail("open " + prefix + "*" + std::string(suffix) + ": no free name after " +
              std::to_string(kAttempts) + " attempts");
}

TempFile::~TempFile() {
  // Closed before it is removed; failures of either are of no use to anyone.
  fd_.reset();
  if (!path_.empty()) ::DeleteFileW(win32::toWide(path_).c_str());
}

Result<void> TempFile::write(std::string_view data) {
  if (fd_.get() < 0) return fail("write " + path_ + ": file already closed");
  if (!writeFully(fd_.get(), data)) {
    const int code = errno;
    return std::unexpected(systemError("write " + path_, code));
  }
  return {};
}

// The folder inherits the access rules of its parent: the account's own
// temporary folder admits nobody else.
Result<TempDirectory> TempDirectory::create(std::string_view parent, std::string_view prefix) {
  const std::string start = withSeparator(parent).append(prefix);
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::array<std::uint8_t, 6> bytes{};
    if (auto drawn = fillRandom(bytes); !drawn) return std::unexpected(drawn.error());
    std::string path = start;
    for (const std::uint8_t byte : bytes) path += kAlphabet[byte % kAlphabet.size()];
    if (::CreateDirectoryW(win32::toWide(path).c_str(), nullptr)) return TempDirectory(path);
    if (const DWORD code = ::GetLastError(); !taken(code)) {
      return std::unexpected(win32::windowsError("mkdir " + start + "XXXXXX", code));
    }
  }
  return fail("mkdir " + start + "XXXXXX: no free name after " + std::to_string(kAttempts) +
              " attempts");
}

TempDirectory::~TempDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;  // nothing useful can be done about a failure here
  std::filesystem::remove_all(std::filesystem::path(win32::toWide(path_)), ignored);
}

}  // namespace platform::fs
