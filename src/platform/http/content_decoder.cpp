/*
 * Picks a decoder by the coding's name, runs a whole body through it in one piece, and holds the
 * size check that decoders apply to each chunk of output.
 */
#include "platform/http/content_decoder.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/byte_size.hpp"

namespace platform::http {

std::unique_ptr<ContentDecoder> makeDecoder(std::string_view coding, std::size_t maxSize) {
  // Content codings are names without letter case (RFC 9110, 8.4.1).
  if (text::equalsIgnoreCase(coding, "gzip")) return makeGzipDecoder(maxSize);
  if (text::equalsIgnoreCase(coding, "br")) return makeBrotliDecoder(maxSize);
  return nullptr;
}

Result<std::string> decodeBody(std::string_view coding, std::string raw, std::size_t maxSize) {
  const std::unique_ptr<ContentDecoder> decoder = makeDecoder(coding, maxSize);
  if (!decoder) return raw;
  std::string decoded;
  PLATFORM_TRY(decoder->decode(raw, decoded));
  // Without this a body cut short would pass as complete, since decode accepts a stream that has
  // yet to end.
  PLATFORM_TRY(decoder->finish());
  return decoded;
}

namespace detail {

Error sizeLimitError(std::string_view what, std::size_t maxSize) {
  return Error{std::string(what) + " exceeds the limit of " + text::byteSize(maxSize),
               ErrorKind::kDecode};
}

DecodeResult appendDecoded(std::string_view data, std::string& out, std::size_t& produced,
                           std::size_t maxSize) {
  // Subtracting cannot wrap, because `produced` never passes `maxSize`. With a bound of 100 and 90
  // produced, 10 bytes fit; 11 are refused and none is appended.
  if (data.size() > maxSize - produced) {
    return std::unexpected(sizeLimitError("decoded response body", maxSize));
  }
  out.append(data);
  produced += data.size();
  return {};
}

}  // namespace detail

}  // namespace platform::http
