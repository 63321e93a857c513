#pragma once

// The reading of one archive, part by part (archive_sections.cpp: options,
// header, npm section; archive_slots.cpp: the sources and source maps).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "eszip/archive.hpp"
#include "eszip/byte_reader.hpp"
#include "eszip/digests.hpp"

namespace eszip {

class ArchiveReader {
 public:
  explicit ArchiveReader(std::string_view bytes) : bytes_(bytes), in_(bytes) {}
  platform::Result<Archive> read();

 private:
  platform::Result<void> readOptions();
  platform::Result<std::string_view> readSection(std::string_view what);
  platform::Result<void> checkDigest(std::string_view what, std::string_view data);
  platform::Result<void> readHeader();
  platform::Result<void> readEntry(ByteReader& header, std::size_t number);
  platform::Result<void> readNpmSection();
  platform::Result<void> readSlots(bool maps);

  void addEntry(Archive::Entry entry);

  // "the archive ends at byte N, inside <what>"
  platform::Error endsInside(std::string_view what) const;

  std::string_view bytes_;
  ByteReader in_;
  Version version_ = Version::kV2;
  Checksum checksum_{ChecksumKind::kSha256, 1, 32};
  Archive archive_;
};

// "\"text\"", for the messages.
std::string quoted(std::string_view text);

}  // namespace eszip
