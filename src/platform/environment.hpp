#pragma once

// What a run sees of its process: the environment variables and the working
// directory. Handed in as a value so that every command runs in a test with
// an environment of the test's choosing, without touching the real process.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Environment {
 public:
  // `entries` are "NAME=VALUE" texts; the first entry of a name wins, as in
  // getenv. `workingDirectory` should be absolute.
  Environment(std::vector<std::string> entries, std::string workingDirectory);

  // The process's own environment and working directory.
  static Environment current();

  // The value of a variable, or nothing when it is not set.
  std::optional<std::string> get(std::string_view name) const;
  // The entries as given, for a child process.
  const std::vector<std::string>& entries() const { return entries_; }
  const std::string& workingDirectory() const { return workingDirectory_; }

  // `path` as it is when absolute, else joined to the working directory.
  std::string resolve(std::string_view path) const;
  // TMPDIR when set and not empty, else "/tmp"; resolved like any path.
  std::string tempDirectory() const;
  // HOME when set and not empty, resolved like any path; else the home
  // directory of the account the process runs as, from the password
  // database; nothing when neither is known.
  std::optional<std::string> homeDirectory() const;
  // The search path (PATH) split at its colons; an empty element means the
  // working directory, as in a shell.
  std::vector<std::string> searchPath() const;

 private:
  std::vector<std::string> entries_;
  std::string workingDirectory_;
};

}  // namespace platform
