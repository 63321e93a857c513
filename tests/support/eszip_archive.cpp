/*
 * Collects the pieces of an ESZIP archive through chained calls and lays them out as bytes on
 * request. The calls mostly append to one buffer or slot list per section; build() then writes
 * magic, options, header, npm section, sources, source maps and trailing bytes in that order,
 * adding digests as it goes. Slot offsets are worked out when a slot is added and include the
 * digest size, so the checksum must be set before the first slot.
 */
#include "support/eszip_archive.hpp"

#include <algorithm>

#include "eszip/digests.hpp"
#include "platform/sha256.hpp"

namespace testsupport {
namespace {

using Part = EszipArchive::Part;

bool hasOptions(std::string_view magic) { return magic == "ESZIP2.2" || magic == "ESZIP2.3"; }
bool hasNpm(std::string_view magic) { return magic != "ESZIP_V2"; }

std::string lengthPrefixed(std::string_view bytes) {
  return u32Bytes(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

}  // namespace

std::string u32Bytes(std::uint32_t value) {
  std::string out;
  // Highest byte first: 258 becomes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  return out;
}

EszipArchive::EszipArchive(std::string magic) : magic_(std::move(magic)) {
  if (hasOptions(magic_)) {
    checksum(0, 0);
  } else {
    checksumId_ = 1;
    digestSize_ = 32;
  }
}

EszipArchive& EszipArchive::checksum(std::uint8_t id, std::optional<std::uint8_t> digestSize) {
  // Brace lists keep the zero byte that a plain literal would end at. checksum(2, 8) gives the
  // four bytes 00 02 01 08, and checksum(2) only 00 02.
  options_ = std::string{'\0', static_cast<char>(id)};
  if (digestSize) options_ += std::string{'\1', static_cast<char>(*digestSize)};
  checksumId_ = id;
  // Digests keep the kind's own size even when the options leave it out; an unknown id without a
  // size gets no digest bytes.
  digestSize_ = digestSize ? *digestSize : id == 1 ? 32 : id == 2 ? 8 : 0;
  return *this;
}

EszipArchive& EszipArchive::rawOptions(std::string pairs) {
  options_ = std::move(pairs);
  return *this;
}

EszipArchive& EszipArchive::module(std::string_view specifier, std::string_view source,
                                   std::uint8_t kind) {
  // An empty source takes no slot, so it neither moves later offsets nor counts in the slot index
  // that damage() uses.
  if (source.empty()) return moduleAt(specifier, 0, 0, kind);
  std::uint32_t offset = 0;
  sourceSlot(source, &offset);
  return moduleAt(specifier, offset, static_cast<std::uint32_t>(source.size()), kind);
}

EszipArchive& EszipArchive::moduleAt(std::string_view specifier, std::uint32_t offset,
                                     std::uint32_t length, std::uint8_t kind,
                                     std::uint32_t mapOffset, std::uint32_t mapLength) {
  // After the specifier come 18 bytes: the entry kind 0, four u32 fields and the module kind.
  // Redirects use entry kind 1 and npm specifiers 2.
  header_ += lengthPrefixed(specifier) + '\0' + u32Bytes(offset) + u32Bytes(length) +
             u32Bytes(mapOffset) + u32Bytes(mapLength) + static_cast<char>(kind);
  return *this;
}

EszipArchive& EszipArchive::redirect(std::string_view specifier, std::string_view target) {
  header_ += lengthPrefixed(specifier) + '\1' + lengthPrefixed(target);
  return *this;
}

EszipArchive& EszipArchive::npmSpecifier(std::string_view specifier, std::uint32_t package) {
  header_ += lengthPrefixed(specifier) + '\2' + u32Bytes(package);
  return *this;
}

EszipArchive& EszipArchive::rawEntry(std::string_view bytes) {
  header_ += bytes;
  return *this;
}

EszipArchive& EszipArchive::npmPackage(
    std::string_view id, const std::vector<std::pair<std::string, std::uint32_t>>& dependencies) {
  npm_ += lengthPrefixed(id) + u32Bytes(static_cast<std::uint32_t>(dependencies.size()));
  for (const auto& [name, index] : dependencies) npm_ += lengthPrefixed(name) + u32Bytes(index);
  return *this;
}

EszipArchive& EszipArchive::rawNpm(std::string_view bytes) {
  npm_ += bytes;
  return *this;
}

std::uint32_t EszipArchive::nextSourceOffset() const {
  std::size_t offset = 0;
  // A digest follows its slot and takes up room in the section. After a one-byte slot with SHA-256
  // the next offset is 33; without a checksum it is 1.
  for (const auto& slot : sources_) offset += slot.size() + digestSize_;
  return static_cast<std::uint32_t>(offset);
}

EszipArchive& EszipArchive::sourceSlot(std::string_view bytes, std::uint32_t* offset) {
  // Taken before the slot is appended; afterwards it would be the offset of the slot that follows.
  if (offset != nullptr) *offset = nextSourceOffset();
  sources_.emplace_back(bytes);
  return *this;
}

EszipArchive& EszipArchive::mapSlot(std::string_view bytes, std::uint32_t* offset) {
  std::size_t next = 0;
  for (const auto& slot : maps_) next += slot.size() + digestSize_;
  if (offset != nullptr) *offset = static_cast<std::uint32_t>(next);
  maps_.emplace_back(bytes);
  return *this;
}

EszipArchive& EszipArchive::sourcesLength(std::uint32_t length) {
  sourcesLength_ = length;
  return *this;
}

EszipArchive& EszipArchive::damage(Part part, std::size_t index) {
  damaged_.emplace_back(part, index);
  return *this;
}

EszipArchive& EszipArchive::trailing(std::string_view bytes) {
  trailing_ = bytes;
  return *this;
}

std::string EszipArchive::digestOf(std::string_view data) const {
  std::string digest;
  if (checksumId_ == 1) {
    const auto sha = platform::sha256(data);
    if (sha) digest.assign(reinterpret_cast<const char*>(sha->data()), sha->size());
  } else if (checksumId_ == 2) {
    digest = eszip::xxh3Digest(data);
  }
  // A digest size other than the kind's own: cut, or padded with zeros.
  digest.resize(digestSize_, '\0');
  return digest;
}

std::string EszipArchive::withDigest(std::string_view data, Part part, std::size_t index) const {
  std::string digest = digestOf(data);
  // Damage is looked up only while building, so damage() may come before or after the slot it
  // names, and naming a part twice flips its digest once.
  const bool damaged =
      std::find(damaged_.begin(), damaged_.end(), std::pair{part, index}) != damaged_.end();
  if (damaged && !digest.empty()) digest[0] = static_cast<char>(digest[0] ^ 0x01);
  return std::string(data) + digest;
}

std::string EszipArchive::build(std::vector<std::size_t>* boundaries) const {
  std::string out = magic_;
  const auto mark = [&] {
    if (boundaries != nullptr) boundaries->push_back(out.size());
  };
  mark();
  if (hasOptions(magic_)) {
    out += u32Bytes(static_cast<std::uint32_t>(options_.size()));
    mark();
    // The length written before the options, the header and the npm section leaves out the digest.
    // Even an empty section is followed by one when the digest size is not 0.
    out += withDigest(options_, Part::kOptions, 0);
    mark();
  }
  out += u32Bytes(static_cast<std::uint32_t>(header_.size()));
  mark();
  out += withDigest(header_, Part::kHeader, 0);
  mark();
  if (hasNpm(magic_)) {
    out += u32Bytes(static_cast<std::uint32_t>(npm_.size()));
    mark();
    out += withDigest(npm_, Part::kNpm, 0);
    mark();
  }
  for (const bool maps : {false, true}) {
    const auto& slots = maps ? maps_ : sources_;
    // The length comes before the slots, so the section is put together once to measure it and
    // then written slot by slot, which lets mark() record each slot's end.
    std::string section;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      section += withDigest(slots[i], maps ? Part::kSourceMap : Part::kSource, i);
    }
    // Unlike the lengths above, this one counts the digests of the slots. A stated length replaces
    // it for the sources only and changes no slot bytes.
    const auto length = !maps && sourcesLength_ ? *sourcesLength_ : section.size();
    out += u32Bytes(static_cast<std::uint32_t>(length));
    mark();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      out += withDigest(slots[i], maps ? Part::kSourceMap : Part::kSource, i);
      mark();
    }
  }
  out += trailing_;
  return out;
}

std::string EszipArchive::bytes() const { return build(nullptr); }

std::vector<std::size_t> EszipArchive::boundaries() const {
  std::vector<std::size_t> marks;
  build(&marks);
  return marks;
}

}  // namespace testsupport
