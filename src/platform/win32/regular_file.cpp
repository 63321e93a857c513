#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/win32/wide.hpp"

namespace platform {
namespace {

// The C runtime counts a read or write in an unsigned int.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

bool isSystemFile(const std::string& /*path*/, int /*fd*/) { return false; }

// Opened by the wide API: not inherited by children, shared with other
// readers and writers as Windows programs expect, and wrapped in a C runtime
// descriptor in binary mode, so that no byte is translated.
Result<RegularFile> openRegularFile(const std::string& path) {
  win32::UniqueHandle handle(::CreateFileW(win32::toWide(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
  if (!handle.valid()) return std::unexpected(win32::windowsError(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) {
    return std::unexpected(win32::windowsError(::GetLastError()));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(systemError(EISDIR));
  }
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return fail("not a regular file");
  const std::size_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const int fd =
      ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return std::unexpected(systemError(errno));
  handle.release();
  return RegularFile{UniqueFd(fd), size};
}

bool writeFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto count = static_cast<unsigned>(std::min(data.size(), kMaxTransfer));
    const int written = ::_write(fd, data.data(), count);
    if (written < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

ssize_t readFully(int fd, char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const auto count = static_cast<unsigned>(std::min(size - filled, kMaxTransfer));
    const int got = ::_read(fd, buffer + filled, count);
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

}  // namespace platform
