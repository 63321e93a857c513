#pragma once

// Writes module archives in the ESZIP 2.3 layout that the extraction script's
// parser reads: no checksums, no npm snapshot, no source maps, every module
// stored as JavaScript text (TypeScript included) exactly as given.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace eszip {

struct Module {
  std::string specifier;  // unique within one archive
  std::string source;     // any bytes; read back unchanged
};

// The archive holding `modules` in order. Fails on a repeated specifier (the
// parser keys modules by it) and on sizes that do not fit the format's
// 32-bit fields.
platform::Result<std::string> writeArchive(const std::vector<Module>& modules);

// A module known by the length of its source alone.
struct ModuleSize {
  std::string specifier;
  std::uint64_t size = 0;
};

// An archive around sources that are not at hand yet: `head`, then every
// module's source in order, then `tail` are the archive writeArchive writes
// for them (the layout needs only the sources' lengths).
struct ArchiveFrame {
  std::string head;
  std::string tail;
};
platform::Result<ArchiveFrame> frameArchive(const std::vector<ModuleSize>& modules);

}  // namespace eszip
