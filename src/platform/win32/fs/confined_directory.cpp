#include "platform/fs/confined_directory.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/path/path.hpp"
#include "platform/regular_file.hpp"
#include "platform/text/ascii.hpp"
#include "platform/win32/wide.hpp"

// Windows has no openat2. The same promise is kept by holding every folder of
// the way open, from the output directory down, with a handle that forbids
// renaming or deleting it (no FILE_SHARE_DELETE): once a folder is open and
// known to be a plain folder, nobody can swap it for a link until the file is
// written. Each part is opened without following reparse points, and one that
// is a reparse point (a symbolic link, a junction, a mount point) is refused.

namespace platform::fs {
namespace {

using win32::UniqueHandle;

constexpr DWORD kShareKeepingPlace = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isReparsePoint(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return true;  // what cannot be told is not trusted
  }
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isFolder(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) &&
         (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE openFolder(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, kShareKeepingPlace,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Device names that Windows maps into every folder, with or without an
// extension: "nul.txt" is the null device too.
bool isDeviceName(std::string_view part) {
  // The superscript digits ¹ ² ³ count as digits here: COM¹ is a port too.
  static constexpr std::array<std::string_view, 30> kDevices = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5",   "COM6",
      "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",
      "LPT8", "LPT9", "COM¹", "COM²", "COM³", "LPT¹", "LPT²", "LPT³", "CONIN$", "CONOUT$"};
  const std::string_view stem = part.substr(0, part.find('.'));
  // Windows also ignores blanks before the extension ("nul .txt").
  const std::string_view trimmed = stem.substr(0, stem.find_last_not_of(' ') + 1);
  return std::ranges::any_of(
      kDevices, [&](std::string_view device) { return text::equalsIgnoreCase(trimmed, device); });
}

// Why Windows could not hold `part` as the very name it is, or empty.
std::string_view unfaithfulPart(std::string_view part) {
  if (part.find(':') != std::string_view::npos) return "\":\" (an alternate data stream)";
  if (part.ends_with('.') || part.ends_with(' ')) return "a part ending in a dot or a blank";
  if (isDeviceName(part)) return "a device name";
  for (const char c : part) {
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' ||
        static_cast<unsigned char>(c) < 0x20) {
      return "a character that Windows file names cannot hold";
    }
  }
  return {};
}

std::pair<std::uint64_t, std::uint64_t> fileIdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Writes all of `content`; false with the system's error set on failure.
bool writeAll(HANDLE file, std::string_view content) {
  for (std::size_t written = 0; written < content.size();) {
    const auto count = static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 1 << 30));
    DWORD done = 0;
    if (!::WriteFile(file, content.data() + written, count, &done, nullptr)) return false;
    written += done;
  }
  return true;
}

}  // namespace

Result<void> checkName(std::string_view name) {
  if (name.find('\\') != std::string_view::npos) {
    return fail(R"(the name holds "\", which Windows reads as a folder separator)");
  }
  for (std::size_t from = 0; from <= name.size();) {
    const std::size_t end = std::min(name.find('/', from), name.size());
    const std::string_view part = name.substr(from, end - from);
    // Empty, "." and ".." parts are the path's own business.
    if (part != "." && part != "..") {
      if (const auto why = unfaithfulPart(part); !why.empty()) {
        return fail("the name holds " + std::string(why) + ", which Windows cannot keep as it is");
      }
    }
    from = end + 1;
  }
  return {};
}

Result<void> createDirectories(const std::string& path, mode_t /*mode*/, std::string_view shownAs) {
  std::string current;
  std::size_t start = 0;
  // A drive ("C:\") or share prefix is taken as it is.
  if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2])) start = 3;
  if (path.starts_with("\\\\")) {
    const std::size_t share = path.find_first_of("/\\", path.find_first_of("/\\", 2) + 1);
    start = share == std::string::npos ? path.size() : share + 1;
  }
  for (std::size_t end = start; end <= path.size(); ++end) {
    if (end < path.size() && !isSeparator(path[end])) continue;
    const std::string prefix = path.substr(0, end);
    if (prefix.empty() || isSeparator(prefix.back()) || prefix.ends_with(':')) continue;
    if (::CreateDirectoryW(win32::toWide(prefix).c_str(), nullptr)) continue;
    const DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
      return std::unexpected(win32::windowsError("mkdir " + std::string(shownAs), code));
    }
    const DWORD attributes = ::GetFileAttributesW(win32::toWide(prefix).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return std::unexpected(systemError("mkdir " + std::string(shownAs), ENOTDIR));
    }
  }
  return {};
}

// The directory itself may be reached through links: the user named it. Its
// handle is kept as a C runtime descriptor, which closes it in the end.
Result<ConfinedDirectory> ConfinedDirectory::open(const std::string& path, std::string shownAs) {
  UniqueHandle handle(::CreateFileW(win32::toWide(path).c_str(),
                                    FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, kShareKeepingPlace,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    return std::unexpected(win32::windowsError("open " + shownAs, ::GetLastError()));
  }
  if (!isFolder(handle.get())) return std::unexpected(systemError("open " + shownAs, ENOTDIR));
  return fromHandle(handle.release(), std::move(shownAs));
}

Result<ConfinedDirectory> ConfinedDirectory::makeSubdirectory(std::string_view relative,
                                                              mode_t /*mode*/,
                                                              std::string shownAs) const {
  std::wstring path = win32::toWide(root_);
  UniqueHandle current;
  for (std::size_t from = 0; from < relative.size();) {
    const std::size_t end = std::min(relative.find('/', from), relative.size());
    const std::string reached(relative.substr(0, end));
    path += L'\\';
    path += win32::toWide(relative.substr(from, end - from));
    from = end + 1;
    // Made, or found to exist (as whatever it is), before it is opened
    // without following it.
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::unexpected(win32::windowsError("mkdir " + shown(reached), ::GetLastError()));
    }
    UniqueHandle next(openFolder(path));
    if (!next.valid()) {
      return std::unexpected(win32::windowsError("open " + shown(reached), ::GetLastError()));
    }
    if (isReparsePoint(next.get())) return fail(shown(reached) + " is a symbolic link");
    if (!isFolder(next.get()))
      return std::unexpected(systemError("open " + shown(reached), ENOTDIR));
    current = std::move(next);
  }
  if (!current.valid()) current.reset(openFolder(path));
  if (!current.valid())
    return std::unexpected(win32::windowsError("open " + shownAs, ::GetLastError()));
  return fromHandle(current.release(), std::move(shownAs));
}

Result<ConfinedDirectory> ConfinedDirectory::fromHandle(void* folder, std::string shownAs) {
  UniqueHandle handle(folder);
  // The path it was opened by, with links resolved, starts every later open.
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle.get(), full.data(),
                                             static_cast<DWORD>(full.size()), FILE_NAME_NORMALIZED);
  if (length >= full.size()) {
    full.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle.get(), full.data(), static_cast<DWORD>(full.size()),
                                         FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= full.size()) {
    return std::unexpected(win32::windowsError("open " + shownAs, ::GetLastError()));
  }
  full.resize(length);
  const int fd =
      ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return std::unexpected(systemError("open " + shownAs, errno));
  handle.release();
  ConfinedDirectory directory(UniqueFd(fd), std::move(shownAs));
  directory.root_ = win32::toUtf8(full);
  return directory;
}

Result<void> ConfinedDirectory::writeFile(std::string_view name, std::string_view content,
                                          mode_t /*fileMode*/, mode_t /*directoryMode*/) {
  if (auto accepted = checkName(name); !accepted) return accepted;
  const std::size_t start = name.find_first_not_of('/');
  const std::string relative =
      path::cleanName(start == std::string_view::npos ? "" : name.substr(start));
  if (relative == ".." || relative.starts_with("../")) {
    return fail("the path leads outside the directory " + shownAs_);
  }
  if (relative == ".") return fail("the path names the directory " + shownAs_ + " itself");

  // The folders on the way, each held until the file is written.
  std::vector<UniqueHandle> held;
  std::wstring path = win32::toWide(root_);
  std::size_t folder = 0;
  for (auto slash = relative.find('/'); slash != std::string::npos;
       folder = slash + 1, slash = relative.find('/', folder)) {
    path += L'\\';
    path += win32::toWide(std::string_view(relative).substr(folder, slash - folder));
    const std::string reached = relative.substr(0, slash);
    UniqueHandle handle(openFolder(path));
    if (!handle.valid() && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return std::unexpected(win32::windowsError("mkdir " + shown(reached), ::GetLastError()));
      }
      handle.reset(openFolder(path));
    }
    if (!handle.valid()) {
      return std::unexpected(win32::windowsError("open " + shown(reached), ::GetLastError()));
    }
    if (isReparsePoint(handle.get())) {
      return fail("open " + shown(reached) + ": a symbolic link leads outside the directory " +
                  shownAs_);
    }
    if (!isFolder(handle.get()))
      return std::unexpected(systemError("open " + shown(reached), ENOTDIR));
    held.push_back(std::move(handle));
  }

  path += L'\\';
  path += win32::toWide(std::string_view(relative).substr(folder));
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    return std::unexpected(win32::windowsError("open " + shown(relative), ::GetLastError()));
  }
  if (auto accepted = acceptTarget(file.get(), relative); !accepted) return accepted;
  if (!::SetEndOfFile(file.get())) {
    return std::unexpected(win32::windowsError("open " + shown(relative), ::GetLastError()));
  }
  if (!writeAll(file.get(), content)) {
    return std::unexpected(win32::windowsError("write " + shown(relative), ::GetLastError()));
  }
  if (!::CloseHandle(file.release())) {
    return std::unexpected(win32::windowsError("close " + shown(relative), ::GetLastError()));
  }
  return {};
}

// The file opened for `relative`, before it is emptied: a plain file on
// disk that this object has not written yet.
Result<void> ConfinedDirectory::acceptTarget(void* file, std::string_view relative) {
  if (isReparsePoint(file)) {
    return fail("open " + shown(relative) + ": a symbolic link leads outside the directory " +
                shownAs_);
  }
  if (::GetFileType(file) != FILE_TYPE_DISK || isFolder(file)) {
    return fail("open " + shown(relative) + ": not a regular file");
  }
  // Emptied only once it is known to be no file of this directory's earlier
  // writes: another letter case or a short name reaches the same file.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    return std::unexpected(win32::windowsError("open " + shown(relative), ::GetLastError()));
  }
  return claim(fileIdOf(info), relative);
}

Result<void> ConfinedDirectory::claim(const FileId& id, std::string_view relative) {
  if (!written_.insert(id).second) {
    return fail("open " + shown(relative) + ": an earlier file was written there already");
  }
  return {};
}

std::string ConfinedDirectory::shown(std::string_view relative) const {
  return path::join({shownAs_, relative});
}

}  // namespace platform::fs
