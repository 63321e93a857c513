// The parts before the slots: options, the modules header, the npm section.

#include <string>

#include "eszip/archive_reader.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace eszip {
namespace {

using platform::ErrorKind;

constexpr std::size_t kMagicSize = 8;
constexpr std::size_t kQuotedMax = 200;  // a specifier in a message is cut after this

constexpr std::uint8_t kOptionChecksum = 0;
constexpr std::uint8_t kOptionDigestSize = 1;

constexpr std::uint8_t kEntryModule = 0;
constexpr std::uint8_t kEntryRedirect = 1;
constexpr std::uint8_t kEntryNpm = 2;
constexpr std::uint8_t kLastModuleKind = 4;  // 0 JavaScript .. 4 Wasm

// Damage found by the functions below is reported with kind kDecode. The return type is
// std::unexpected, so one call serves functions with different Result types.
std::unexpected<platform::Error> failure(std::string message) {
  return platform::fail(std::move(message), ErrorKind::kDecode);
}

std::string at(std::size_t position) { return "byte " + std::to_string(position); }

}  // namespace

// The limit counts raw bytes of the text, before escaping, so the result can be longer than
// kQuotedMax. The dots of a cut text stand outside the closing quote, where they can't be taken
// for part of the text.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  const bool cut = text.size() > kQuotedMax;
  for (const char c : text.substr(0, kQuotedMax)) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes and DEL become \x escapes, so a specifier can't break a message across lines.
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += platform::text::lowerHexDigit(byte >> 4);
      out += platform::text::lowerHexDigit(byte);
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  out += cut ? "\"..." : "\"";
  return out;
}

platform::Error ArchiveReader::endsInside(std::string_view what) const {
  return platform::Error{
      "the archive ends at byte " + std::to_string(bytes_.size()) + ", inside " + std::string(what),
      ErrorKind::kDecode};
}

// The order is that of the bytes, since each step starts where the last one left in_. It also
// carries state: the options set the checksum that later parts are checked with, and the slots are
// claimed by the header's entries. The finished archive is moved out, so a reader serves for one
// read.
platform::Result<Archive> ArchiveReader::read() {
  const auto magic = in_.take(kMagicSize);
  const auto version = magic ? versionOfMagic(*magic) : std::nullopt;
  if (!version) return failure("the archive does not start with an ESZIP_V2 family magic");
  version_ = *version;
  // The other two versions have no options and keep the member's default, SHA-256 with 32 bytes.
  if (version_ == Version::kV22 || version_ == Version::kV23) PLATFORM_TRY(readOptions());
  PLATFORM_TRY(readHeader());
  if (version_ != Version::kV2) PLATFORM_TRY(readNpmSection());
  PLATFORM_TRY(readSlots(false));
  PLATFORM_TRY(readSlots(true));
  // Runs after the whole header is in, because a redirect may name an entry that comes later or is
  // given again.
  archive_.resolveRedirects();
  return std::move(archive_);
}

// Takes the digest from in_ itself, so it must be called right after the part it covers has been
// taken. A digest size of 0 takes nothing and succeeds even at the end of the archive. The
// position in the message is that of the digest, not of the data.
platform::Result<void> ArchiveReader::checkDigest(std::string_view what, std::string_view data) {
  const std::size_t start = in_.position();
  const auto digest = in_.take(checksum_.digestSize);
  if (!digest) return std::unexpected(endsInside("the digest of " + std::string(what)));
  if (!PLATFORM_TRY(digestMatches(checksum_, data, *digest))) {
    return failure(std::string(what) + " fails its " + checksumName(checksum_) + " check (" +
                   at(start) + ")");
  }
  return {};
}

// The content is a view into bytes_, not a copy; callers rely on that to work out its position.
// With a length field at byte 8 that says 100, the content is bytes 12 to 111 and in_ stops at
// 112, where the digest begins.
platform::Result<std::string_view> ArchiveReader::readSection(std::string_view what) {
  const std::size_t start = in_.position();
  const auto length = in_.u32();
  if (!length) return std::unexpected(endsInside("the length of " + std::string(what)));
  const auto content = in_.take(*length);
  if (!content) {
    return std::unexpected(endsInside(std::string(what) + " (" + std::to_string(*length) +
                                      " bytes from " + at(start + 4) + ")"));
  }
  return *content;
}

platform::Result<void> ArchiveReader::readOptions() {
  const auto options = PLATFORM_TRY(readSection("the options"));
  if (options.size() % 2 != 0) {
    return failure("the options hold " + std::to_string(options.size()) +
                   " bytes, not pairs of bytes");
  }
  // Drops the SHA-256 default: options that name no checksum mean none, with digests of 0 bytes
  // unless a size is given.
  checksum_ = Checksum{};
  std::optional<std::size_t> digestSize;
  for (std::size_t i = 0; i < options.size(); i += 2) {
    const auto key = static_cast<std::uint8_t>(options[i]);
    const auto value = static_cast<std::uint8_t>(options[i + 1]);
    // Unknown keys are ignored; a later pair wins over an earlier one.
    if (key == kOptionChecksum) {
      checksum_.id = value;
      checksum_.kind = checksumKindOf(value);
    } else if (key == kOptionDigestSize) {
      digestSize = value;
    }
  }
  // The parser package knows the sizes of none and SHA-256 only: it reads
  // XXH3-64 as an unknown checksum, which must state its size.
  if (!digestSize && checksum_.kind != ChecksumKind::kNone &&
      checksum_.kind != ChecksumKind::kSha256) {
    return failure("the options name checksum " + std::to_string(checksum_.id) +
                   " without its digest size");
  }
  // The pairs (0, 1) alone give SHA-256 with 32 bytes; (0, 2) and (1, 8) give XXH3-64 with 8. This
  // must be set before the check below, as the options' own digest already follows the settings
  // they give.
  checksum_.digestSize = digestSize.value_or(ownDigestSize(checksum_.kind));
  return checkDigest("the options", options);
}

// Replaced entries stay in the list, so indexes held in live_ remain valid. If "a" stands at 0 and
// comes again as entry 3, entry 0 is marked replaced and live_ leads from "a" to 3.
void ArchiveReader::addEntry(Archive::Entry entry) {
  const std::size_t index = archive_.entries_.size();
  const auto [known, added] = archive_.live_.try_emplace(entry.specifier, index);
  if (!added) {
    // The parser replaces the earlier entry and puts the new one last.
    archive_.entries_[known->second].replaced = true;
    known->second = index;
  }
  archive_.entries_.push_back(entry);
}

platform::Result<void> ArchiveReader::readHeader() {
  const auto header = PLATFORM_TRY(readSection("the header"));
  PLATFORM_TRY(checkDigest("the header", header));
  // The inner reader runs over the whole archive with narrowed bounds, so positions in messages
  // count from the archive's start rather than the header's.
  const auto begin = static_cast<std::size_t>(header.data() - bytes_.data());
  ByteReader entries(bytes_, begin, begin + header.size());
  for (std::size_t number = 1; !entries.atEnd(); ++number) {
    // Checked before the entry is read: a header of exactly kMaxHeaderEntries entries passes, and
    // one more fails.
    if (number > kMaxHeaderEntries) {
      return failure("the header holds more than " + std::to_string(kMaxHeaderEntries) +
                     " entries");
    }
    PLATFORM_TRY(readEntry(entries, number));
  }
  return {};
}

platform::Result<void> ArchiveReader::readEntry(ByteReader& header, std::size_t number) {
  const std::size_t start = header.position();
  const auto endsAt = [&](const std::string& inside) {
    return failure("the header ends at " + at(header.end()) + ", inside " + inside);
  };
  const auto specifier = header.string();
  if (!specifier) return endsAt("the specifier of entry " + std::to_string(number));
  if (!platform::text::isValidUtf8(*specifier)) {
    return failure("the specifier of entry " + std::to_string(number) + " (" + at(start) +
                   ") is not UTF-8");
  }
  const std::string entryName = "the entry of " + quoted(*specifier);
  Archive::Entry entry{*specifier};
  const auto kind = header.byte();
  if (!kind) return endsAt(entryName);
  switch (*kind) {
    case kEntryModule: {
      const auto sourceOffset = header.u32();
      const auto sourceLength = header.u32();
      const auto mapOffset = header.u32();
      const auto mapLength = header.u32();
      // A short read consumes nothing, so after a missing length one to three bytes may be left
      // over; the condition keeps one of them from being read as the module kind. It also lets the
      // test below leave out mapLength, since a missing one leaves moduleKind empty.
      const auto moduleKind = mapLength ? header.byte() : std::nullopt;
      if (!sourceOffset || !sourceLength || !mapOffset || !moduleKind) return endsAt(entryName);
      if (*moduleKind > kLastModuleKind) {
        return failure(entryName + " has the unknown module kind " + std::to_string(*moduleKind));
      }
      // Offsets count from the start of the slots in their section, not of the archive. An offset
      // of 0 with a length above 0 is therefore an ordinary first slot, still to be filled.
      entry.source = {*sourceOffset, *sourceLength};
      entry.sourceMap = {*mapOffset, *mapLength};
      // (0, 0) is an empty slot, filled from the start.
      for (auto* slot : {&entry.source, &entry.sourceMap})
        slot->filled = slot->offset == 0 && slot->length == 0;
      break;
    }
    case kEntryRedirect: {
      const auto target = header.string();
      if (!target) return endsAt(entryName);
      if (!platform::text::isValidUtf8(*target)) {
        return failure("the redirect target of " + entryName + " is not UTF-8");
      }
      entry.kind = Archive::EntryKind::kRedirect;
      // Only the name is kept; whether it leads to a module is settled by resolveRedirects, and a
      // missing target does not fail the archive.
      entry.target = *target;
      break;
    }
    case kEntryNpm: {
      if (version_ == Version::kV2) {
        return failure(entryName + " is an npm specifier, which ESZIP_V2 has not");
      }
      if (!header.u32()) return endsAt(entryName);
      entry.kind = Archive::EntryKind::kNpm;
      break;
    }
    default:
      // The kind byte has just been consumed, hence the step back by one.
      return failure(entryName + " has the unknown entry kind " + std::to_string(*kind) + " (" +
                     at(header.position() - 1) + ")");
  }
  addEntry(entry);
  return {};
}

platform::Result<void> ArchiveReader::readNpmSection() {
  const auto section = PLATFORM_TRY(readSection("the npm section"));
  PLATFORM_TRY(checkDigest("the npm section", section));
  const auto begin = static_cast<std::size_t>(section.data() - bytes_.data());
  ByteReader records(bytes_, begin, begin + section.size());
  const auto endsAt = [&](const std::string& inside) {
    return failure("the npm section ends at " + at(records.end()) + ", inside " + inside);
  };
  std::size_t packages = 0;
  // The highest dependency index and who names it, checked once the package
  // count is known.
  std::optional<std::uint32_t> highestIndex;
  std::string_view highestFrom;
  while (!records.atEnd()) {
    const auto id = records.string();
    if (!id) return endsAt("the id of npm package " + std::to_string(packages + 1));
    if (!platform::text::isValidUtf8(*id)) {
      return failure("the id of npm package " + std::to_string(packages + 1) + " is not UTF-8");
    }
    const std::string package = "the npm package " + quoted(*id);
    const auto dependencies = records.u32();
    if (!dependencies) return endsAt(package);
    for (std::uint32_t i = 0; i < *dependencies; ++i) {
      // Each dependency takes at least 8 bytes: a count beyond what is left
      // ends here, before it costs anything.
      const auto name = records.string();
      const auto index = name ? records.u32() : std::nullopt;
      if (!index) return endsAt(package);
      // Keeping the highest index is enough, because if it is in range all the lower ones are. On
      // a tie the later package is the one named.
      if (!highestIndex || *index >= *highestIndex) {
        highestIndex = *index;
        highestFrom = *id;
      }
    }
    ++packages;
  }
  // Indexes count from 0, so with 3 packages index 2 passes and 3 fails. Waiting until here lets a
  // package depend on one that comes after it.
  if (highestIndex && *highestIndex >= packages) {
    return failure("the npm package " + quoted(highestFrom) + " depends on package " +
                   std::to_string(*highestIndex) + ", of " + std::to_string(packages));
  }
  return {};
}

}  // namespace eszip
