#include "eszip/writer.hpp"

#include <cstdint>
#include <limits>
#include <set>
#include <string_view>

namespace eszip {
namespace {

constexpr std::string_view kMagic = "ESZIP2.3";
// Option pairs: checksum kind 0 (none), digest size 0.
constexpr std::string_view kOptions{"\x00\x00\x01\x00", 4};
constexpr std::uint8_t kEntryModule = 0;
constexpr std::uint8_t kModuleJavaScript = 0;
constexpr std::size_t kMaxField = std::numeric_limits<std::uint32_t>::max();

void appendU32(std::string& out, std::size_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

void appendSection(std::string& out, std::string_view section) {
  appendU32(out, section.size());
  out.append(section);
}

}  // namespace

platform::Result<std::string> writeArchive(const std::vector<Module>& modules) {
  std::set<std::string_view> seen;
  std::string header;
  std::string sources;
  for (const auto& module : modules) {
    if (!seen.insert(module.specifier).second) {
      return platform::fail("module \"" + module.specifier + "\" is given twice");
    }
    // The parser keys pending sources by offset: an empty source sits at 0
    // with length 0 and must not share an offset with a real one.
    const std::size_t offset = module.source.empty() ? 0 : sources.size();
    sources.append(module.source);
    if (module.specifier.size() > kMaxField || sources.size() > kMaxField) {
      return platform::fail("the modules are too large for one archive");
    }
    appendSection(header, module.specifier);
    header.push_back(static_cast<char>(kEntryModule));
    appendU32(header, offset);
    appendU32(header, module.source.size());
    appendU32(header, 0);  // source map offset
    appendU32(header, 0);  // source map length
    header.push_back(static_cast<char>(kModuleJavaScript));
  }
  if (header.size() > kMaxField) return platform::fail("the modules are too large for one archive");

  std::string archive;
  archive.reserve(kMagic.size() + 4 + kOptions.size() + 12 + header.size() + sources.size() + 4);
  archive.append(kMagic);
  appendSection(archive, kOptions);
  appendSection(archive, header);
  appendU32(archive, 0);  // npm snapshot: none
  appendSection(archive, sources);
  appendU32(archive, 0);  // source maps: none
  return archive;
}

}  // namespace eszip
