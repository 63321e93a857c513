#pragma once

// A file created new in a directory under a fresh random name, for a run of
// another program that reads it by path. It exists only as long as the value:
// dropping it closes the file, then removes it.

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
  // writable by the owner only.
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

}  // namespace platform::fs
