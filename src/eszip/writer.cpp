/*
 * Lays out an archive from the lengths of its sources alone, then fills it in. The layout is a
 * head (magic, options, module header, an empty npm section, the total source length) and a tail
 * for source maps; writeArchive puts the sources between them in the order the header was built
 * from.
 */
#include "eszip/writer.hpp"

#include <cstdint>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

namespace eszip {
namespace {

constexpr std::string_view kMagic = "ESZIP2.3";
// Option pairs: checksum kind 0 (none), digest size 0.
constexpr std::string_view kOptions{"\x00\x00\x01\x00", 4};
constexpr std::uint8_t kEntryModule = 0;
constexpr std::uint8_t kModuleJavaScript = 0;
constexpr std::size_t kMaxField = std::numeric_limits<std::uint32_t>::max();

// Most significant byte first: 258 becomes 00 00 01 02. Higher bits would be dropped silently, so
// frameArchive checks sizes before the archive is returned.
void appendU32(std::string& out, std::uint64_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

void appendSection(std::string& out, std::string_view section) {
  appendU32(out, section.size());
  out.append(section);
}

}  // namespace

platform::Result<ArchiveFrame> frameArchive(const std::vector<ModuleSize>& modules) {
  // The views point into `modules`, which outlives the set.
  std::set<std::string_view> seen;
  std::string header;
  std::uint64_t sources = 0;
  for (const auto& module : modules) {
    if (!seen.insert(module.specifier).second) {
      return platform::fail("module \"" + module.specifier + "\" is given twice");
    }
    // The parser keys pending sources by offset: an empty source sits at 0
    // with length 0 and must not share an offset with a real one.
    const std::uint64_t offset = module.size == 0 ? 0 : sources;
    sources += module.size;
    // Before each addition `sources` is at most kMaxField, so a sum that wraps needs a module.size
    // that fails its own check.
    if (module.specifier.size() > kMaxField || module.size > kMaxField || sources > kMaxField) {
      return platform::fail("the modules are too large for one archive");
    }
    // Each record takes 22 bytes besides its specifier: 4 for the length, 1 for the entry kind, 16
    // for four numbers, 1 for the module kind.
    appendSection(header, module.specifier);
    header.push_back(static_cast<char>(kEntryModule));
    appendU32(header, offset);
    appendU32(header, module.size);
    appendU32(header, 0);  // source map offset
    appendU32(header, 0);  // source map length
    header.push_back(static_cast<char>(kModuleJavaScript));
  }
  if (header.size() > kMaxField) return platform::fail("the modules are too large for one archive");

  ArchiveFrame frame;
  // The 4 is the length field of the options; the 12 covers those of the header, the npm section
  // and the sources.
  frame.head.reserve(kMagic.size() + 4 + kOptions.size() + 12 + header.size());
  frame.head.append(kMagic);
  appendSection(frame.head, kOptions);
  appendSection(frame.head, header);
  appendU32(frame.head, 0);  // npm snapshot: none
  appendU32(frame.head, sources);
  appendU32(frame.tail, 0);  // source maps: none
  return frame;
}

platform::Result<std::string> writeArchive(const std::vector<Module>& modules) {
  std::vector<ModuleSize> sizes;
  sizes.reserve(modules.size());
  std::uint64_t total = 0;
  for (const auto& module : modules) {
    sizes.push_back({module.specifier, module.source.size()});
    total += module.source.size();
  }
  auto frame = frameArchive(sizes);
  // Size and duplicate errors end here, before memory for the whole archive is reserved.
  if (!frame) return std::unexpected(frame.error());
  std::string archive = std::move(frame->head);
  archive.reserve(archive.size() + total + frame->tail.size());
  for (const auto& module : modules) archive.append(module.source);
  archive.append(frame->tail);
  return archive;
}

}  // namespace eszip
