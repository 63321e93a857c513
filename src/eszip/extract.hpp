#pragma once

// The source files of a function's bundle: an ESZIP archive (magic ESZIP_V2,
// ESZIP2.1, ESZIP2.2 or ESZIP2.3), or such an archive compressed with brotli
// behind the four bytes "EZBR".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace eszip {

// One file of a bundle: its name (the path of the module's specifier as a
// URL, or its last path piece), the specifier's own path as written (for a
// file URL, what follows "file://" and its host up to a query or fragment:
// "/../_shared/x.ts", whose ".." the name has lost; empty for other
// specifiers) and its bytes, which refer into the archive of the SourceFiles
// that holds it.
struct SourceFile {
  std::string name;
  std::string specifierPath;
  std::string_view content;
};

// An archive held once, and the files read from it in the order of its header.
struct SourceFiles {
  std::string archive;
  std::vector<SourceFile> files;
};

// The source files of `archive`. A damaged archive fails as a whole, its
// message saying what is wrong and where; an archive of no known format fails
// with kind kOpen ("unknown archive format (it starts with \"...\")"). The
// brotli-wrapped form is decoded to at most `maxDecodedSize` bytes.
platform::Result<SourceFiles> extractSourceFiles(std::string archive, std::size_t maxDecodedSize);

}  // namespace eszip
