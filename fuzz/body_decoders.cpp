// Response bodies in the codings the tool decodes itself: gzip and brotli,
// whole and fed in pieces, against a small bound so that bombs stay cheap.
// The first byte picks the coding and the piece size; the rest is the body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/content_decoder.hpp"

namespace {

constexpr std::size_t kBound = std::size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view coding = (data[0] & 1) != 0 ? "br" : "gzip";
  const std::size_t pieceSize = 1 + (data[0] >> 1);
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto whole = platform::http::decodeBody(coding, std::string(body), kBound);
  if (whole && whole->size() > kBound) __builtin_trap();

  auto decoder = platform::http::makeDecoder(coding, kBound);
  std::string out;
  bool failed = false;
  for (std::size_t at = 0; at < body.size() && !failed; at += pieceSize) {
    failed = !decoder->decode(body.substr(at, pieceSize), out);
  }
  if (!failed) failed = !decoder->finish();
  // Fed whole or in pieces, a body decodes the same way.
  if (failed == whole.has_value() || out.size() > kBound) __builtin_trap();
  if (whole && *whole != out) __builtin_trap();
  return 0;
}
