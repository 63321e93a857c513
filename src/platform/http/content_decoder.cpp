/*
 * Picks a decoder by coding name, runs it over a body that is already held whole, and provides the
 * size check and message that the decoders share.
 */
#include "platform/http/content_decoder.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/byte_size.hpp"

namespace platform::http {

std::unique_ptr<ContentDecoder> makeDecoder(std::string_view coding, std::size_t maxSize) {
  // Content codings are names without letter case (RFC 9110, 8.4.1).
  if (text::equalsIgnoreCase(coding, "gzip")) return makeGzipDecoder(maxSize);
  if (text::equalsIgnoreCase(coding, "br")) return makeBrotliDecoder(maxSize);
  // A list such as "gzip, br" ends here too, and decodeBody then returns the body still encoded.
  return nullptr;
}

std::expected<std::string, DecodeFailure> decodeBody(std::string_view coding, std::string raw,
                                                     std::size_t maxSize) {
  const std::unique_ptr<ContentDecoder> decoder = makeDecoder(coding, maxSize);
  if (!decoder) return raw;
  std::string decoded;
  if (auto result = decoder->decode(raw, decoded); !result) {
    return std::unexpected(std::move(result.error()));
  }
  // decode accepts a body that stops short; only finish reports it. Either failure drops the text
  // decoded so far.
  if (auto result = decoder->finish(); !result) return std::unexpected(std::move(result.error()));
  return decoded;
}

namespace detail {

Error sizeLimitError(std::string_view what, std::size_t maxSize) {
  return Error{std::string(what) + " exceeds the limit of " + text::byteSize(maxSize)};
}

DecodeResult appendDecoded(std::string_view data, std::string& out, std::size_t& produced,
                           std::size_t maxSize) {
  // Subtracting avoids an overflowing sum but needs produced <= maxSize, which holds as long as
  // produced grows only below this check. With 90 of 100 bytes used, 10 more fit and 11 are
  // refused whole.
  if (data.size() > maxSize - produced) {
    return std::unexpected(DecodeFailure{DecodeFailure::Stage::kRead,
                                         sizeLimitError("decoded response body", maxSize)});
  }
  out.append(data);
  produced += data.size();
  return {};
}

}  // namespace detail

}  // namespace platform::http
