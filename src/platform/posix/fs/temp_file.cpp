#include "platform/fs/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/random.hpp"
#include "platform/regular_file.hpp"

namespace platform::fs {
namespace {

// A name stays taken only by chance; this many draws in a row never happen
// unless something keeps creating the very names we draw.
constexpr int kAttempts = 100;

std::string withSlash(std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  return path;
}

}  // namespace

Result<TempFile> TempFile::create(std::string_view directory, std::string_view pattern) {
  if (pattern.empty() || pattern.find('/') != std::string_view::npos) {
    return fail("invalid temporary file pattern \"" + std::string(pattern) + "\"");
  }
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) {
    std::string path = withSlash(directory).append(pattern);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (const int code = errno; fd.get() < 0)
      return std::unexpected(systemError("open " + path, code));
    return TempFile(std::move(path), std::move(fd));
  }
  std::string prefix = withSlash(directory);
  prefix += pattern.substr(0, star);
  const std::string_view suffix = pattern.substr(star + 1);

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto digits = randomDigits();
    if (!digits) return std::unexpected(digits.error());
    std::string path = prefix + *digits;
    path += suffix;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() >= 0) return TempFile(std::move(path), std::move(fd));
    if (const int code = errno; code != EEXIST)
      return std::unexpected(systemError("open " + path, code));
  }
  return fail("open " + prefix + "*" + std::string(suffix) + ": no free name after " +
              std::to_string(kAttempts) + " attempts");
}

TempFile::~TempFile() {
  // Closed before it is removed; failures of either are of no use to anyone.
  fd_.reset();
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<void> TempFile::write(std::string_view data) {
  if (fd_.get() < 0) return fail("write " + path_ + ": file already closed");
  if (!writeFully(fd_.get(), data)) {
    const int code = errno;
    return std::unexpected(systemError("write " + path_, code));
  }
  return {};
}

Result<TempDirectory> TempDirectory::create(std::string_view parent, std::string_view prefix) {
  const std::string pattern = withSlash(parent).append(prefix).append("XXXXXX");
  std::string path = pattern;  // mkdtemp fills in the X's, also when it fails
  if (::mkdtemp(path.data()) == nullptr) {
    const int code = errno;
    return std::unexpected(systemError("mkdir " + pattern, code));
  }
  return TempDirectory(std::move(path));
}

TempDirectory::~TempDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;  // nothing useful can be done about a failure here
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform::fs
