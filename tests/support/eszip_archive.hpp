#pragma once

// A writer of ESZIP archives for tests, well-formed or not: any of the four
// magics, any option pairs, digests of any checksum kind (right or damaged),
// header entries of every kind with slots placed anywhere, npm packages,
// source maps, and the byte positions of every part for cutting it short.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

class EszipArchive {
 public:
  enum class Part { kOptions, kHeader, kNpm, kSource, kSourceMap };

  // V2 and 2.1 take SHA-256 digests of 32 bytes; 2.2 and 2.3 start with no
  // checksum ("\0\0\1\0").
  explicit EszipArchive(std::string magic = "ESZIP2.3");

  // The options of 2.2 and 2.3: checksum `id` (0 none, 1 SHA-256, 2 XXH3-64)
  // with `digestSize`, or the kind's own size when none is given. Digests
  // are computed for ids 1 and 2; others get `digestSize` zero bytes.
  EszipArchive& checksum(std::uint8_t id, std::optional<std::uint8_t> digestSize = {});
  // Exactly these option bytes; digests follow the checksum set before.
  EszipArchive& rawOptions(std::string pairs);

  // A module entry with its source put into the next slot of the sources.
  EszipArchive& module(std::string_view specifier, std::string_view source, std::uint8_t kind = 0);
  // A module entry with these slot fields, and no slot written.
  EszipArchive& moduleAt(std::string_view specifier, std::uint32_t offset, std::uint32_t length,
                         std::uint8_t kind = 0, std::uint32_t mapOffset = 0,
                         std::uint32_t mapLength = 0);
  EszipArchive& redirect(std::string_view specifier, std::string_view target);
  EszipArchive& npmSpecifier(std::string_view specifier, std::uint32_t package);
  // Entry bytes as they are.
  EszipArchive& rawEntry(std::string_view bytes);

  // The npm section (2.1 on): packages with (name, package index) dependencies.
  EszipArchive& npmPackage(std::string_view id,
                           const std::vector<std::pair<std::string, std::uint32_t>>& dependencies);

  // Bytes of the npm section as they are, after the packages so far.
  EszipArchive& rawNpm(std::string_view bytes);

  // Slots written in this order; each returns its offset through `offset`.
  EszipArchive& sourceSlot(std::string_view bytes, std::uint32_t* offset = nullptr);
  EszipArchive& mapSlot(std::string_view bytes, std::uint32_t* offset = nullptr);
  // The offset the next source slot gets.
  std::uint32_t nextSourceOffset() const;
  // The total length the sources section states, in place of the real one.
  EszipArchive& sourcesLength(std::uint32_t length);

  // Flips a byte of the digest of `part` (the `index`th slot for sources and maps).
  EszipArchive& damage(Part part, std::size_t index = 0);
  // Bytes after the source maps.
  EszipArchive& trailing(std::string_view bytes);

  std::string bytes() const;
  // Where each part starts and ends in bytes(): every place to cut it short.
  std::vector<std::size_t> boundaries() const;

 private:
  std::string digestOf(std::string_view data) const;
  std::string withDigest(std::string_view data, Part part, std::size_t index) const;
  std::string build(std::vector<std::size_t>* boundaries) const;

  std::string magic_;
  std::string options_;
  std::uint8_t checksumId_ = 0;
  std::size_t digestSize_ = 0;
  std::string header_;
  std::string npm_;
  std::vector<std::string> sources_;
  std::vector<std::string> maps_;
  std::optional<std::uint32_t> sourcesLength_;
  std::vector<std::pair<Part, std::size_t>> damaged_;
  std::string trailing_;
};

// The (offset, length) pairs of big-endian u32 values, as the format writes them.
std::string u32Bytes(std::uint32_t value);

}  // namespace testsupport
