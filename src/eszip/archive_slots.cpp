// The sources and the source maps: each a total length, then slots that the
// header's modules claim by offset, in any order.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "eszip/archive_reader.hpp"

namespace eszip {

namespace {

// (offset, entry) pairs, sorted by offset.
using Claims = std::vector<std::pair<std::uint32_t, std::size_t>>;

// Offset to module over the final list of modules: a later module with the
// same offset takes the slot from an earlier one, which is then never
// filled; so does an entry given again later in the header. Sorted by
// offset and searched, not hashed: the archive chooses the offsets, and
// ones that share a bucket would make each claim walk all the others.
Claims slotClaims(const std::vector<Archive::Entry>& entries, bool maps) {
  Claims all;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (entry.replaced || entry.kind != Archive::EntryKind::kModule) continue;
    const auto& slot = maps ? entry.sourceMap : entry.source;
    if (!slot.filled) all.emplace_back(slot.offset, i);
  }
  std::ranges::sort(all);
  Claims lastOfEach;
  lastOfEach.reserve(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k + 1 == all.size() || all[k + 1].first != all[k].first) lastOfEach.push_back(all[k]);
  }
  return lastOfEach;
}

}  // namespace

platform::Result<void> ArchiveReader::readSlots(bool maps) {
  const std::string section = maps ? "the source-map" : "the sources";
  const auto total = in_.u32();
  if (!total) return std::unexpected(endsInside("the length of " + section + " section"));

  auto& entries = archive_.entries_;
  const Claims claimed = slotClaims(entries, maps);
  std::vector<bool> taken(claimed.size(), false);

  // As the parser reads: the slot at each position, its bytes and digest,
  // then on past both. The bytes are not bounded by the total, and what
  // follows the last slot read is where the next part begins.
  std::uint64_t position = 0;
  while (position < *total) {
    const auto found = std::ranges::lower_bound(claimed, static_cast<std::uint32_t>(position), {},
                                                &std::pair<std::uint32_t, std::size_t>::first);
    const auto index = static_cast<std::size_t>(found - claimed.begin());
    if (found == claimed.end() || found->first != position || taken[index]) {
      return platform::fail(section + " section has no slot at offset " + std::to_string(position),
                            platform::ErrorKind::kDecode);
    }
    auto& entry = entries[found->second];
    auto& slot = maps ? entry.sourceMap : entry.source;
    const std::string what =
        std::string(maps ? "the source map of " : "the source of ") + quoted(entry.specifier);
    const auto bytes = in_.take(slot.length);
    if (!bytes) return std::unexpected(endsInside(what));
    PLATFORM_TRY(checkDigest(what, *bytes));
    slot.filled = true;
    slot.bytes = *bytes;
    taken[index] = true;
    position += std::uint64_t{slot.length} + checksum_.digestSize;
  }
  return {};
}

}  // namespace eszip
