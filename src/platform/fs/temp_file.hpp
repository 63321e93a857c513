#pragma once

// Files and directories created new under fresh random names, for a run of
// another program that reads them by path. Each exists only as long as its
// value: dropping it removes it.

#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace platform::fs {

class TempFile {
 public:
  // Creates `directory`/`pattern` with the one "*" of `pattern` replaced by
  // random decimal digits ("parse-eszip-*.ts"), exclusively (an existing file
  // is never reused; a name already taken draws new digits) and readable and
  // writable by the owner only. A pattern without "*" is the name itself.
  static Result<TempFile> create(std::string_view directory, std::string_view pattern);

  TempFile(TempFile&& other) noexcept
      : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  TempFile& operator=(TempFile&& other) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::string& path() const { return path_; }

  // Writes all of `data` at the current end of the file.
  Result<void> write(std::string_view data);
  // Closes the file and keeps it on disk until the value goes; a failure to
  // close loses nothing that a reader needs once write succeeded, so it is
  // not reported.
  void close() { fd_.reset(); }

 private:
  TempFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;  // empty once moved from
  UniqueFd fd_;
};

// A directory that only its owner may enter (mode 0700), made new with a
// random name, so that nobody else can put or swap anything in it.
class TempDirectory {
 public:
  // Creates `parent`/`prefix` followed by six random characters (mkdtemp).
  static Result<TempDirectory> create(std::string_view parent, std::string_view prefix);

  TempDirectory(TempDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDirectory& operator=(TempDirectory&& other) = delete;
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  // Removes the directory with whatever is left in it.
  ~TempDirectory();

  const std::string& path() const { return path_; }

 private:
  explicit TempDirectory(std::string path) : path_(std::move(path)) {}

  std::string path_;  // empty once moved from
};

}  // namespace platform::fs
