#include "instance/http/content_coding.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <limits>
#include <optional>

#include "platform/http/token.hpp"
#include "platform/text/ascii.hpp"

namespace zolvi::instance {
namespace {

using platform::http::detail::trimBlanks;

// Fast enough to compress a bundle while the client waits.
constexpr int kBrotliQuality = 5;
constexpr int kGzipWindowBits = 15 + 16;  // 16: gzip wrapper instead of zlib's
constexpr int kGzipMemLevel = 8;

// A weight of zero ("0", "0.", "0.000") refuses the coding.
bool isZeroWeight(std::string_view weight) {
  if (weight.empty() || weight[0] != '0') return false;
  return weight.substr(1).find_first_not_of(".0") == std::string_view::npos;
}

struct Weights {
  std::optional<bool> brotli;
  std::optional<bool> gzip;
  std::optional<bool> any;
};

Weights readWeights(std::string_view header) {
  Weights weights;
  while (!header.empty()) {
    const auto comma = header.find(',');
    const auto element = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);

    const auto semicolon = element.find(';');
    const auto coding = platform::text::toLower(trimBlanks(element.substr(0, semicolon)));
    bool accepted = true;
    if (semicolon != std::string_view::npos) {
      const auto parameter = trimBlanks(element.substr(semicolon + 1));
      if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
          parameter[1] == '=') {
        accepted = !isZeroWeight(trimBlanks(parameter.substr(2)));
      }
    }
    if (coding == "br") weights.brotli = accepted;
    if (coding == "gzip" || coding == "x-gzip") weights.gzip = accepted;
    if (coding == "*") weights.any = accepted;
  }
  return weights;
}

platform::Result<std::string> brotli(std::string_view body) {
  std::string out(BrotliEncoderMaxCompressedSize(body.size()), '\0');
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             body.size(), reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return platform::fail("brotli compression failed");
  }
  out.resize(size);
  return out;
}

platform::Result<std::string> gzip(std::string_view body) {
  if (body.size() > std::numeric_limits<uInt>::max()) {
    return platform::fail("the body is too large for gzip compression");
  }
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kGzipMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return platform::fail("gzip compression could not start");
  }
  std::string out(deflateBound(&stream, body.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return platform::fail("gzip compression failed");
  return out;
}

}  // namespace

ContentCoding chooseCoding(std::string_view acceptEncoding) {
  const auto weights = readWeights(acceptEncoding);
  const bool anyAccepted = weights.any.value_or(false);
  if (weights.brotli.value_or(anyAccepted)) return ContentCoding::kBrotli;
  if (weights.gzip.value_or(anyAccepted)) return ContentCoding::kGzip;
  return ContentCoding::kIdentity;
}

std::string_view codingName(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::kBrotli:
      return "br";
    case ContentCoding::kGzip:
      return "gzip";
    case ContentCoding::kIdentity:
      return "";
  }
  return "";
}

platform::Result<std::string> encodeBody(std::string body, ContentCoding coding) {
  switch (coding) {
    case ContentCoding::kBrotli:
      return brotli(body);
    case ContentCoding::kGzip:
      return gzip(body);
    case ContentCoding::kIdentity:
      break;
  }
  return body;
}

}  // namespace zolvi::instance
