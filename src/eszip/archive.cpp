#include "eszip/archive.hpp"

#include <string>
#include <unordered_set>

#include "eszip/archive_reader.hpp"

namespace eszip {

std::optional<Version> versionOfMagic(std::string_view magic) {
  if (magic == "ESZIP_V2") return Version::kV2;
  if (magic == "ESZIP2.1") return Version::kV21;
  if (magic == "ESZIP2.2") return Version::kV22;
  if (magic == "ESZIP2.3") return Version::kV23;
  return std::nullopt;
}

platform::Result<Archive> Archive::read(std::string_view bytes) {
  return ArchiveReader(bytes).read();
}

std::vector<std::string_view> Archive::specifiers() const {
  std::vector<std::string_view> listed;
  listed.reserve(live_.size());
  for (const auto& entry : entries_) {
    if (!entry.replaced && entry.kind != EntryKind::kNpm) listed.push_back(entry.specifier);
  }
  return listed;
}

SourceLookup Archive::source(std::string_view specifier) const {
  const auto found = live_.find(specifier);
  if (found == live_.end() || entries_[found->second].resolved == kNowhere) {
    return {SourceLookup::State::kNotFound};
  }
  const Slot& slot = entries_[entries_[found->second].resolved].source;
  if (!slot.filled) return {SourceLookup::State::kNeverFilled};
  return {SourceLookup::State::kFound, slot.bytes};
}

void Archive::resolveRedirects() {
  // The parser follows a redirect until it reaches a module, a specifier it
  // does not hold or one it has passed before (a loop). Each walk here stops
  // at an entry already resolved, and every redirect on its path gets the
  // walk's answer, so no entry is walked through twice.
  constexpr std::size_t kUnresolved = kNowhere - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto& entry = entries_[i];
    entry.resolved = entry.kind == EntryKind::kModule ? i
                     : entry.kind == EntryKind::kNpm  ? kNowhere
                                                      : kUnresolved;
  }
  std::vector<std::size_t> path;
  std::unordered_set<std::size_t> onPath;
  for (std::size_t start = 0; start < entries_.size(); ++start) {
    if (entries_[start].resolved != kUnresolved) continue;
    path.clear();
    onPath.clear();
    std::size_t answer = kNowhere;
    for (std::size_t current = start;;) {
      const Entry& entry = entries_[current];
      if (entry.resolved != kUnresolved) {
        answer = entry.resolved;
        break;
      }
      if (!onPath.insert(current).second) break;  // a loop
      path.push_back(current);
      const auto target = live_.find(entry.target);
      if (target == live_.end()) break;
      current = target->second;
    }
    for (const std::size_t redirect : path) entries_[redirect].resolved = answer;
  }
}

}  // namespace eszip
