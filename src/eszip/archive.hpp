#pragma once

// The ESZIP archive format of the V2 family (ESZIP_V2, ESZIP2.1, ESZIP2.2,
// ESZIP2.3) read the way the parser package reads it: options, the modules
// header, the npm section, then the sources and the source maps, each slot
// checked against its digest. What it answers mirrors the package's
// `parseBytes` (the specifiers) and `getModuleSource` (one module's bytes).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace eszip {

enum class Version { kV2, kV21, kV22, kV23 };

// The version a magic (the first 8 bytes) names, if it is one of the four.
std::optional<Version> versionOfMagic(std::string_view magic);

// What asking for a module's source answers.
struct SourceLookup {
  enum class State {
    kFound,       // `bytes` holds the source ("" for an empty slot)
    kNotFound,    // no such module, an npm entry, or a redirect that loops or leads nowhere
    kNeverFilled  // the module's slot was never reached by the sources pass
  };
  State state = State::kNotFound;
  std::string_view bytes{};
};

class Archive {
 public:
  // Reads every part of `bytes`, which must outlive the archive: its
  // specifiers and sources are views into them. Any damage fails the whole
  // archive, kind kDecode, the message saying what and where; bytes after
  // the source maps are ignored. `bytes` must start with one of the magics.
  // The header may hold at most platform::json::kMaxListEntries entries, the
  // bound of every list read from a peer.
  static platform::Result<Archive> read(std::string_view bytes);

  // The specifiers of modules and redirects in header order; one given
  // twice stands where it was given last.
  std::vector<std::string_view> specifiers() const;

  // Whether the header holds an entry of `specifier`, of any kind.
  bool contains(std::string_view specifier) const { return live_.contains(specifier); }

  // The source of `specifier`, redirects followed through any number of hops.
  SourceLookup source(std::string_view specifier) const;

  enum class EntryKind : std::uint8_t { kModule, kRedirect, kNpm };

  struct Slot {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool filled = false;
    std::string_view bytes{};
  };

  struct Entry {
    std::string_view specifier;
    EntryKind kind = EntryKind::kModule;
    std::string_view target{};  // a redirect's
    std::uint32_t package = 0;  // an npm specifier's index into the npm section
    Slot source{};
    Slot sourceMap{};
    bool replaced = false;  // given again later in the header
    // The module a lookup of this entry ends at, redirects followed; kNowhere
    // for a loop, a missing target or an npm entry.
    std::size_t resolved = kNowhere;
  };
  static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

 private:
  friend class ArchiveReader;
  // Sets every live entry's `resolved` in time linear in the entries, so
  // that a long chain of redirects costs no more than once.
  void resolveRedirects();
  std::vector<Entry> entries_;
  // Specifier to its live entry. Ordered, not hashed: the archive chooses
  // the specifiers, and std::hash lets one craft any number that share a
  // value, each of which would then be compared with all the others.
  std::map<std::string_view, std::size_t, std::less<>> live_;
};

}  // namespace eszip
