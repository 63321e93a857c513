#include "platform/environment.hpp"

#include <windows.h>

#include "platform/text/ascii.hpp"
#include "platform/win32/wide.hpp"

namespace platform {
namespace {

std::string currentWorkingDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return ".";  // relative paths stay relative
    if (length < buffer.size()) {
      buffer.resize(length);
      return win32::toUtf8(buffer);
    }
    buffer.resize(length);
  }
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// "C:\x", "C:/x", "\\server\share" and "\x" (the current drive's root) do not
// depend on the working directory's folder; "C:x" is left as given.
bool isAbsolute(std::string_view path) {
  if (!path.empty() && isSeparator(path.front())) return true;
  return path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSeparator(path[2]);
}

}  // namespace

Environment::Environment(std::vector<std::string> entries, std::string workingDirectory)
    : entries_(std::move(entries)), workingDirectory_(std::move(workingDirectory)) {}

Environment Environment::current() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  // Entries starting with "=" are the per-drive working directories of cmd.exe.
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
       entry += std::wstring_view(entry).size() + 1) {
    if (*entry != L'=') entries.push_back(win32::toUtf8(entry));
  }
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  return {std::move(entries), currentWorkingDirectory()};
}

// Names of variables are compared without regard to ASCII case, as Windows does.
std::optional<std::string> Environment::get(std::string_view name) const {
  for (const std::string& entry : entries_) {
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        text::equalsIgnoreCase(std::string_view(entry).substr(0, name.size()), name)) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

std::string Environment::resolve(std::string_view path) const {
  if (isAbsolute(path) || workingDirectory_.empty()) return std::string(path);
  std::string resolved = workingDirectory_;
  if (!isSeparator(resolved.back())) resolved += '\\';
  resolved += path;
  return resolved;
}

// The order GetTempPath follows: TMP, TEMP, USERPROFILE, the Windows folder.
std::string Environment::tempDirectory() const {
  for (const std::string_view name : {"TMP", "TEMP", "USERPROFILE"}) {
    if (const auto value = get(name); value && !value->empty()) return resolve(*value);
  }
  const auto root = get("SystemRoot");
  return root && !root->empty() ? resolve(*root) : std::string("C:\\Windows");
}

// HOME when set, as on other systems, else the profile folder.
std::optional<std::string> Environment::homeDirectory() const {
  for (const std::string_view name : {"HOME", "USERPROFILE"}) {
    if (const auto value = get(name); value && !value->empty()) return resolve(*value);
  }
  return std::nullopt;
}

// PATH split at its semicolons; unlike a POSIX shell, an empty element is no
// folder at all, and the working directory is never searched unasked.
std::vector<std::string> Environment::searchPath() const {
  std::vector<std::string> directories;
  const auto path = get("PATH");
  if (!path) return directories;
  std::string_view rest = *path;
  while (true) {
    const auto semicolon = rest.find(';');
    const std::string_view element = rest.substr(0, semicolon);
    if (!element.empty()) directories.push_back(resolve(element));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return directories;
}

}  // namespace platform
