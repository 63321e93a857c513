#pragma once

// Decoders for the content codings gzip (RFC 1952) and br (RFC 7932). They
// take a body chunk by chunk as it arrives, so neither the compressed input
// nor more than the bound of decoded output is ever held beyond what the
// caller keeps.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::http {

// The most bytes a response body may hold, as received and once decoded: the
// default of ClientSettings::maxBodySize and of the decoders' bound.
inline constexpr std::size_t kMaxBodySize = std::size_t{256} << 20;

// Why a body does not decode is the error's kind. kOpen: the first gzip
// header is bad or missing (an empty body included), so no decoder could be
// opened on it; kDecode: the stream is damaged, cut short, followed by further
// bytes, or decodes to more than the bound.
using DecodeResult = Result<void>;

// Undoes one content coding of a body handed over in pieces.
class ContentDecoder {
 public:
  virtual ~ContentDecoder() = default;
  // Decodes the next piece of the body and appends what it yields to `out`.
  // After a failure the decoder is spent and repeats that failure.
  virtual DecodeResult decode(std::string_view input, std::string& out) = 0;
  // The end of the body: fails unless the stream ended completely.
  virtual DecodeResult finish() = 0;
};

// Decoders whose output is refused once it would exceed `maxSize` bytes.
std::unique_ptr<ContentDecoder> makeGzipDecoder(std::size_t maxSize = kMaxBodySize);
std::unique_ptr<ContentDecoder> makeBrotliDecoder(std::size_t maxSize = kMaxBodySize);

// The decoder for `coding` when it is "gzip" or "br" in any letter case (no
// alias, no list of codings taken apart); none for any other value.
std::unique_ptr<ContentDecoder> makeDecoder(std::string_view coding,
                                            std::size_t maxSize = kMaxBodySize);

// `raw` with `coding` undone when it is "gzip" or "br" in any letter case; for any other
// coding `raw` itself, unchanged and not copied (move the body in).
Result<std::string> decodeBody(std::string_view coding, std::string raw,
                               std::size_t maxSize = kMaxBodySize);

namespace detail {

// "response body exceeds the limit of 256 MiB", with `what` in front of
// "exceeds" and the bound in MiB, KiB or bytes, whichever states it exactly;
// of kind kDecode.
Error sizeLimitError(std::string_view what, std::size_t maxSize);

// Appends a decoder's next output to `out` unless its output so far,
// `produced`, would then exceed `maxSize`: a decompression bomb stops at the
// bound instead of filling memory.
DecodeResult appendDecoded(std::string_view data, std::string& out, std::size_t& produced,
                           std::size_t maxSize);

}  // namespace detail

}  // namespace platform::http
