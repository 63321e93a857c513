/*
 * Turns a bundle into the plain archive in it by looking at its first bytes: a known magic passes
 * it through, the brotli mark sends the rest through a decoder, and anything else becomes an error
 * that quotes those bytes.
 */
#include "eszip/unwrap.hpp"

#include "eszip/archive.hpp"
#include "platform/http/content_decoder.hpp"
#include "platform/text/hex.hpp"

namespace eszip {
namespace {

constexpr std::string_view kBrotliMagic = "EZBR";
constexpr std::size_t kMagicSize = 8;

// The size is tested first, so a bundle shorter than a magic is never looked up.
bool isPlainArchive(std::string_view bytes) {
  return bytes.size() >= kMagicSize && versionOfMagic(bytes.substr(0, kMagicSize)).has_value();
}

}  // namespace

platform::Error unknownFormat(std::string_view bytes) {
  if (bytes.empty()) return {"unknown archive format (it is empty)", platform::ErrorKind::kOpen};
  std::string shown;
  for (const char c : bytes.substr(0, kMagicSize)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      // A line feed shows as \x0a, so an odd first byte cannot break the message.
      shown += "\\x";
      shown += platform::text::lowerHexDigit(byte >> 4);
      shown += platform::text::lowerHexDigit(byte);
    }
  }
  return {"unknown archive format (it starts with \"" + shown + "\")", platform::ErrorKind::kOpen};
}

platform::Result<std::string> unwrapArchive(std::string bundle, std::size_t maxDecodedSize) {
  if (isPlainArchive(bundle)) return bundle;
  if (!bundle.starts_with(kBrotliMagic)) return std::unexpected(unknownFormat(bundle));
  std::string archive;
  {
    const auto decoder = platform::http::makeBrotliDecoder(maxDecodedSize);
    auto decoded = decoder->decode(std::string_view(bundle).substr(kBrotliMagic.size()), archive);
    // The stream is finished only when decoding succeeded; a failure of either step is reported as
    // the same kDecode error.
    if (decoded) decoded = decoder->finish();
    if (!decoded) {
      return std::unexpected(
          platform::withKind(platform::ErrorKind::kDecode,
                             platform::wrapError("the brotli stream after \"EZBR\" does not decode",
                                                 decoded.error())));
    }
  }
  // The compressed form is no longer needed: the archive is held once.
  std::string().swap(bundle);
  // Only a plain archive is accepted here, so a second "EZBR" layer inside the first is refused.
  if (!isPlainArchive(archive)) {
    return std::unexpected(
        platform::wrapError("the brotli stream after \"EZBR\"", unknownFormat(archive)));
  }
  return archive;
}

}  // namespace eszip
