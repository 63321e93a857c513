// Bundles as the tool reads them: an ESZIP archive of any of the four
// versions, plain or brotli-wrapped behind "EZBR". Whatever the bytes, the
// reader fails or gives files whose contents lie inside the archive it holds,
// and a wrapped archive decodes to no more than the bound.

#include <cstddef>
#include <cstdint>
#include <string>

#include "eszip/extract.hpp"

namespace {

constexpr std::size_t kBound = std::size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read =
      eszip::extractSourceFiles(std::string(reinterpret_cast<const char*>(data), size), kBound);
  if (!read) return 0;
  const std::string& archive = read->archive;
  if (archive.size() > kBound && archive.size() > size) __builtin_trap();
  for (const auto& file : read->files) {
    const char* begin = file.content.data();
    if (!file.content.empty() &&
        (begin < archive.data() || begin + file.content.size() > archive.data() + archive.size())) {
      __builtin_trap();
    }
  }
  return 0;
}
