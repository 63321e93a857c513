/*
 * Answers what a path is, what a folder holds and where a path really ends, through the wide
 * Windows calls. Each path is widened on the way in, and names and paths turn back into narrow
 * strings on the way out. isDirectoryEntry judges an entry itself, while leadsToDirectory looks
 * through a link. realPath and openedPath differ only in where their handle comes from: both end
 * in finalPath, whose backslashed result is the form liesWithin compares.
 */
#include "platform/fs/walk.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/text/ascii.hpp"
#include "platform/win32/wide.hpp"

namespace platform::fs {
namespace {

using win32::UniqueHandle;

// The final path of an open handle, without the "\\?\" that Windows puts in
// front of it.
Result<std::string> finalPath(HANDLE handle) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, full.data(), static_cast<DWORD>(full.size()),
                                             FILE_NAME_NORMALIZED);
  // On success the length leaves out the closing null; when the buffer is too small it is the size
  // needed, null included. A path of 300 characters first gives 301, the buffer grows to 302, and
  // the second call gives 300.
  if (length >= full.size()) {
    full.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, full.data(), static_cast<DWORD>(full.size()),
                                         FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= full.size()) {
    return std::unexpected(win32::windowsError(::GetLastError()));
  }
  full.resize(length);
  std::string path = win32::toUtf8(full);
  // The longer prefix goes first, since the shorter one matches it too: "\\?\UNC\server\share"
  // becomes "\\server\share", and "\\?\C:\a" becomes "C:\a".
  if (path.starts_with(R"(\\?\UNC\)")) return R"(\\)" + path.substr(8);
  if (path.starts_with(R"(\\?\)")) return path.substr(4);
  return path;
}

}  // namespace

Result<bool> isDirectoryEntry(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!::GetFileAttributesExW(win32::toWide(path).c_str(), GetFileExInfoStandard, &info)) {
    return std::unexpected(win32::windowsError(::GetLastError()));
  }
  // A junction or a link to a folder carries both attributes, so it counts as no directory here.
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool leadsToDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::toWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  // A link: what it leads to, opened through it.
  const UniqueHandle handle(::CreateFileW(win32::toWide(path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return handle.valid() && ::GetFileInformationByHandle(handle.get(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  std::wstring pattern = win32::toWide(path);
  // "C:\src" becomes "C:\src\*"; an empty path becomes "*", which lists the current directory.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A file where a folder was asked for, as on other systems.
    if (code == ERROR_DIRECTORY) return std::unexpected(systemError(ENOTDIR));
    return std::unexpected(win32::windowsError(code));
  }
  std::vector<std::string> names;
  DWORD code = ERROR_NO_MORE_FILES;
  // FindFirstFileExW has already filled in the first entry, so the body runs before the first
  // FindNextFileW.
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::toUtf8(name));
  } while (::FindNextFileW(search, &entry) || (code = ::GetLastError()) != ERROR_NO_MORE_FILES);
  ::FindClose(search);
  // The order of a search depends on the file system; sorting by bytes makes it repeatable, with
  // "B" before "a".
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> realPath(const std::string& path) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and follows links unless told
  // otherwise, so the handle is the target's.
  const UniqueHandle handle(::CreateFileW(win32::toWide(path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
  if (!handle.valid()) return std::unexpected(win32::windowsError(::GetLastError()));
  return finalPath(handle.get());
}

Result<std::string> openedPath(int fd) {
  // The C runtime hands the handle over as an integer.
  auto* const handle =
      reinterpret_cast<HANDLE>(::_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
  // The handle still belongs to the descriptor, so it is not wrapped in a UniqueHandle, which
  // would close it.
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(systemError(EBADF));
  return finalPath(handle);
}

// Windows compares names without regard to case; ASCII case is what every
// file system of it folds at the least.
bool liesWithin(std::string_view path, std::string_view directory) {
  while (directory.ends_with('\\')) directory.remove_suffix(1);  // a drive's root "C:\"
  // The match must stop at a separator: "C:\src" holds "C:\SRC\a" and itself, but not "C:\src2".
  // The size test comes first, so the index is read only when the path is longer.
  return path.size() >= directory.size() &&
         text::equalsIgnoreCase(path.substr(0, directory.size()), directory) &&
         (path.size() == directory.size() || path[directory.size()] == '\\');
}

}  // namespace platform::fs
