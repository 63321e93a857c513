/*
 * Answers lookups from a stored copy of the variables and working directory, so later changes to
 * either in the process go unseen. The temporary, home and search directories go through the same
 * lookup, and relative values are anchored at the stored working directory. With HOME unset or
 * empty, the user database is asked instead.
 */
#include "platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere else

namespace platform {
namespace {

std::string currentWorkingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  // getcwd reports ERANGE when the path does not fit, so the buffer doubles and the call is
  // repeated.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";  // the directory is gone; relative paths stay relative
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

Environment::Environment(std::vector<std::string> entries, std::string workingDirectory)
    : entries_(std::move(entries)), workingDirectory_(std::move(workingDirectory)) {}

Environment Environment::current() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return {std::move(entries), currentWorkingDirectory()};
}

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const std::string& entry : entries_) {
    // The size test keeps the index in range, and the '=' test stops "PA" from matching
    // "PATH=/bin"; the first matching entry wins.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

std::string Environment::resolve(std::string_view path) const {
  if (path.starts_with('/') || workingDirectory_.empty()) return std::string(path);
  std::string resolved = workingDirectory_;
  if (!resolved.ends_with('/')) resolved += '/';
  resolved += path;
  return resolved;
}

std::string Environment::tempDirectory() const {
  const auto tmpdir = get("TMPDIR");
  return resolve(tmpdir && !tmpdir->empty() ? *tmpdir : "/tmp");
}

std::optional<std::string> Environment::homeDirectory() const {
  if (const auto home = get("HOME"); home && !home->empty()) return resolve(*home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown user gives 0 with found left null, so both are tested; pw_dir points into buffer,
  // hence the copy returned below.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::vector<std::string> Environment::searchPath() const {
  std::vector<std::string> directories;
  const auto path = get("PATH");
  if (!path) return directories;
  std::string_view rest = *path;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view element = rest.substr(0, colon);
    // An empty element means the working directory: with "/w" stored, "/bin::x" gives "/bin",
    // "/w/." and "/w/x".
    directories.push_back(resolve(element.empty() ? "." : element));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return directories;
}

}  // namespace platform
