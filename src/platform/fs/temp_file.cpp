#include "platform/fs/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/random.hpp"
#include "platform/regular_file.hpp"

namespace platform::fs {
namespace {

// A name stays taken only by chance; this many draws in a row never happen
// unless something keeps creating the very names we draw.
constexpr int kAttempts = 100;

// Packs eight random bytes into one number, first byte highest, which prints as 1 to 20 digits:
// six zero bytes followed by 1 and 2 give 258.
Result<std::string> randomDigits() {
  std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
  if (auto drawn = fillRandom(bytes); !drawn) return std::unexpected(drawn.error());
  std::uint64_t value = 0;
  for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
  return std::to_string(value);
}

}  // namespace

Result<TempFile> TempFile::create(std::string_view directory, std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos || pattern.find('/') != std::string_view::npos) {
    return fail("invalid temporary file pattern \"" + std::string(pattern) + "\"");
  }
  std::string prefix(directory);
  if (!prefix.empty() && !prefix.ends_with('/')) prefix += '/';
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
    // Saved before the message is built, because allocating may change errno.
    const int code = errno;
    return std::unexpected(systemError("write " + path_, code));
  }
  return {};
}

}  // namespace platform::fs
