/*
 * Serves a function's files from memory, for stores that hand them over whole.
 * Store::openFunctionFiles takes the vector from functionFiles and moves it into a FilesInMemory,
 * whose entries and files share one index.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "instance/store/store.hpp"

namespace zolvi::instance {

FilesInMemory::FilesInMemory(std::vector<UploadedFile> files) : files_(std::move(files)) {
  entries_.reserve(files_.size());
  for (const auto& file : files_) {
    entries_.push_back({file.name, file.content.size()});
    // Names count too, so a 3-byte name with 10 bytes of content adds 13.
    held_ += file.name.size() + file.content.size();
  }
}

platform::Result<std::size_t> FilesInMemory::read(std::size_t index, std::uint64_t offset,
                                                  std::span<char> into) {
  if (index >= files_.size()) return platform::fail("no such stored file");
  const auto& content = files_[index].content;
  if (offset >= content.size()) return std::size_t{0};
  // With 10 bytes of content, offset 8 and room for 4, this is min(4, 2) = 2; the check above
  // keeps the subtraction from wrapping.
  const auto count =
      std::min<std::uint64_t>(into.size(), content.size() - static_cast<std::size_t>(offset));
  std::memcpy(into.data(), content.data() + offset, static_cast<std::size_t>(count));
  return static_cast<std::size_t>(count);
}

platform::Result<std::optional<std::unique_ptr<StoredFiles>>> Store::openFunctionFiles(
    const std::string& slug) {
  auto files = functionFiles(slug);
  if (!files) return std::unexpected(files.error());
  if (!*files) return std::nullopt;
  return std::make_unique<FilesInMemory>(std::move(**files));
}

platform::Result<void> Store::ping() {
  auto answered = revision();
  if (!answered) return std::unexpected(answered.error());
  return {};
}

}  // namespace zolvi::instance
