/*
 * Compresses answer bodies with Brotli or gzip, after choosing between them from the client's
 * Accept-Encoding value. There are two routes: encodeBody works on a whole string in one encoder
 * call, while encodeSource pulls a body source through a streaming encoder in 64 KiB pieces and
 * collects the output in a HeldPieces. Both routes use the same quality and window settings, so a
 * change made for one has to reach the other. The streaming route runs to the end before it
 * returns, so the encoded length is known and read errors surface before an answer has begun.
 */
#include "instance/http/content_coding.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>

#include "platform/http/token.hpp"
#include "platform/text/ascii.hpp"

namespace zolvi::instance {
namespace {

using platform::http::detail::trimBlanks;

// Fast enough to compress a bundle while the client waits.
constexpr int kBrotliQuality = 5;
// gzip and gzipPieces share these two settings; giving one of them other values would make the
// same body come out as different bytes.
constexpr int kGzipWindowBits = 15 + 16;  // 16: gzip wrapper instead of zlib's
constexpr int kGzipMemLevel = 8;

// A weight of zero ("0", "0.", "0.000") refuses the coding.
bool isZeroWeight(std::string_view weight) {
  // Only characters are compared, no number is parsed: "0.5" is not zero because a 5 follows the
  // leading 0, and "1.0" fails on its first character. An empty weight is not zero either, so
  // "gzip;q=" accepts gzip.
  if (weight.empty() || weight[0] != '0') return false;
  return weight.substr(1).find_first_not_of(".0") == std::string_view::npos;
}

// An unset member means the header did not name that coding, which differs from false (named and
// refused): chooseCoding lets "*" decide only for the unset ones.
struct Weights {
  std::optional<bool> brotli;
  std::optional<bool> gzip;
  std::optional<bool> any;
};

// Cuts one element off the front of the header per turn. "gzip;q=0, *" leaves brotli unset, gzip
// false and any true. A coding named twice keeps its last setting, and unknown codings are passed
// over.
Weights readWeights(std::string_view header) {
  Weights weights;
  while (!header.empty()) {
    const auto comma = header.find(',');
    // With no comma the position is npos, which as a length takes all that is left; the same holds
    // for the semicolon below.
    const auto element = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);

    const auto semicolon = element.find(';');
    const auto coding = platform::text::toLower(trimBlanks(element.substr(0, semicolon)));
    // A coding without a weight counts as accepted.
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

// The output starts at the encoder's worst-case size, so a single call has room enough. That bound
// is 0 when it would overflow, which is what the empty check catches before the encoder runs.
platform::Result<std::string> brotli(std::string_view body) {
  std::string out(BrotliEncoderMaxCompressedSize(body.size()), '\0');
  // Goes in as the room available and comes back as the bytes written, to which the string is then
  // cut.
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
  // zlib counts its input in a uInt, so a longer body would be cut short by the cast to avail_in
  // below.
  if (body.size() > std::numeric_limits<uInt>::max()) {
    return platform::fail("the body is too large for gzip compression");
  }
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kGzipMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return platform::fail("gzip compression could not start");
  }
  // deflateBound must come after deflateInit2, since it depends on the settings chosen there. It
  // gives room for the whole result, so one deflate call with Z_FINISH is expected to end the
  // stream.
  std::string out(deflateBound(&stream, body.size()), '\0');
  // zlib declares its input pointer without const unless told otherwise, but deflate only reads
  // through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // The status is looked at only after deflateEnd, so that the encoder's memory is freed on
  // failure too.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return platform::fail("gzip compression failed");
  return out;
}

// Both encoders read and write this much at a time.
constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

// Encoded bytes, kept in the pieces the encoder wrote and let go of as they
// are read.
class HeldPieces final : public BodySource {
 public:
  // Copies the bytes, because the encoders write their next output over the same buffer. An
  // encoder step that gave no output adds no piece.
  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    pieces_.emplace_back(bytes);
    size_ += bytes.size();
    held_ += bytes.size();
  }

  // Stays at the full encoded length while pieces are read and dropped; heldBytes is the figure
  // that shrinks.
  std::uint64_t size() const override { return size_; }
  std::uint64_t heldBytes() const override { return held_; }

  // Fills `into` across piece borders. With pieces of 5 and 3 bytes, a read of 6 takes the whole
  // first piece and one byte of the second, leaving offset_ at 1 and held_ at 3. Once no pieces
  // are left it gives 0.
  platform::Result<std::size_t> read(std::span<char> into) override {
    std::size_t copied = 0;
    while (copied < into.size() && !pieces_.empty()) {
      const auto& piece = pieces_.front();
      const auto count = std::min(into.size() - copied, piece.size() - offset_);
      std::memcpy(into.data() + copied, piece.data() + offset_, count);
      copied += count;
      offset_ += count;
      if (offset_ == piece.size()) {
        // Must come before pop_front, which destroys the string that `piece` refers to. A piece
        // counts as held in full until its last byte is read.
        held_ -= piece.size();
        pieces_.pop_front();
        offset_ = 0;
      }
    }
    return copied;
  }

 private:
  std::deque<std::string> pieces_;
  std::size_t offset_ = 0;  // into the first piece
  std::uint64_t size_ = 0;
  std::uint64_t held_ = 0;
};

// Feeds the whole body to `take` a piece at a time, the last call with
// `last` set (an empty body makes one call with no bytes).
template <typename Take>
platform::Result<void> forEachPiece(BodySource& source, Take take) {
  // One buffer serves all the pieces, so `take` must not keep its view after it returns. A body of
  // 150000 bytes makes calls of 65536, 65536 and 18928 bytes, the third with `last` set.
  std::string piece(kPieceBytes, '\0');
  std::uint64_t remaining = source.size();
  do {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kPieceBytes));
    // readWhole either fills the span or fails, so past the check exactly `wanted` bytes are valid
    // and a source shorter than its size cannot pass as complete.
    auto filled = readWhole(source, std::span(piece).first(wanted));
    if (!filled) return filled;
    remaining -= wanted;
    if (auto taken = take(std::string_view(piece).substr(0, wanted), remaining == 0); !taken) {
      return taken;
    }
  } while (remaining > 0);
  return {};
}

using BrotliState = std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)>;

// The parameters BrotliEncoderCompress sets for a body of `size` bytes, so
// that the encoder writes the same bytes fed in pieces as fed whole.
BrotliState brotliEncoder(std::uint64_t size) {
  BrotliState state(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr),
                    &BrotliEncoderDestroyInstance);
  // The caller tests for null; setting parameters on a missing encoder would not do.
  if (!state) return state;
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, kBrotliQuality);
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_LGWIN, BROTLI_DEFAULT_WINDOW);
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC);
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_SIZE_HINT, static_cast<std::uint32_t>(size));
  return state;
}

platform::Result<std::unique_ptr<BodySource>> brotliPieces(BodySource& source) {
  auto encoded = std::make_unique<HeldPieces>();
  const auto size = source.size();
  if (size == 0) {
    // What the one-call encoder writes for nothing.
    encoded->append("\x06");
    return encoded;
  }
  auto state = brotliEncoder(size);
  if (!state) return platform::fail("brotli compression could not start");
  std::string out(kPieceBytes, '\0');
  auto written =
      forEachPiece(source, [&](std::string_view piece, bool last) -> platform::Result<void> {
        // Finishing may happen only with the last piece, since the encoder takes no more input
        // after it.
        const auto operation = last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
        std::size_t available = piece.size();
        const auto* next = reinterpret_cast<const std::uint8_t*>(piece.data());
        // A call may swallow input without giving output, or fill the buffer with more to come.
        // The loop therefore goes on until the input is used up and the output drained, and for
        // the last piece until the stream is finished.
        while (available > 0 || BrotliEncoderHasMoreOutput(state.get()) ||
               (last && !BrotliEncoderIsFinished(state.get()))) {
          // The call moves `into` forward and lowers `room`, so both are set afresh each turn;
          // what was written is the buffer's size less the room left.
          std::size_t room = out.size();
          auto* into = reinterpret_cast<std::uint8_t*>(out.data());
          if (!BrotliEncoderCompressStream(state.get(), operation, &available, &next, &room, &into,
                                           nullptr)) {
            return platform::fail("brotli compression failed");
          }
          encoded->append(std::string_view(out).substr(0, out.size() - room));
        }
        return {};
      });
  if (!written) return std::unexpected(written.error());
  // Beyond this bound the one-call encoder stores the body uncompressed
  // instead; the encoder's own stored blocks keep far below it.
  if (encoded->size() > BrotliEncoderMaxCompressedSize(static_cast<std::size_t>(size))) {
    return platform::fail("brotli compression would grow the body");
  }
  return encoded;
}

platform::Result<std::unique_ptr<BodySource>> gzipPieces(BodySource& source) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kGzipMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return platform::fail("gzip compression could not start");
  }
  // Frees the encoder on every way out below, including a failed read of the source.
  const std::unique_ptr<z_stream, decltype(&deflateEnd)> ending(&stream, &deflateEnd);
  auto encoded = std::make_unique<HeldPieces>();
  std::string out(kPieceBytes, '\0');
  auto written =
      forEachPiece(source, [&](std::string_view piece, bool last) -> platform::Result<void> {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        // A piece is at most 64 KiB, so this cast loses nothing and the whole body needs no size
        // limit as in gzip.
        stream.avail_in = static_cast<uInt>(piece.size());
        int status = Z_OK;
        do {
          stream.next_out = reinterpret_cast<Bytef*>(out.data());
          stream.avail_out = static_cast<uInt>(out.size());
          status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
          // Z_BUF_ERROR is let through: it only says that no progress was possible, as when the
          // previous turn filled the buffer exactly and nothing was left to do.
          if (status == Z_STREAM_ERROR) return platform::fail("gzip compression failed");
          encoded->append(std::string_view(out).substr(0, out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
        if (last && status != Z_STREAM_END) return platform::fail("gzip compression failed");
        return {};
      });
  if (!written) return std::unexpected(written.error());
  return encoded;
}

}  // namespace

// Weights are not ranked: "br;q=0.1, gzip;q=1" still gives Brotli. "*;q=0, gzip" gives gzip, and
// an empty header gives identity because nothing was accepted.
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

// For a real coding the source is read to its end here and destroyed on return, so the result does
// not depend on it.
platform::Result<std::unique_ptr<BodySource>> encodeSource(std::unique_ptr<BodySource> source,
                                                           ContentCoding coding) {
  switch (coding) {
    case ContentCoding::kBrotli:
      return brotliPieces(*source);
    case ContentCoding::kGzip:
      return gzipPieces(*source);
    case ContentCoding::kIdentity:
      break;
  }
  return source;
}

}  // namespace zolvi::instance
