// br on libbrotlidec. A brotli stream marks its own end, so bytes after it
// and a body that stops before it are both faults of the stream.

#include <brotli/decode.h>

#include <array>
#include <cstdint>
#include <optional>

#include "platform/http/content_decoder.hpp"
#include "platform/text/ascii.hpp"

namespace platform::http {
namespace {

// Output size of one decoder round. The bound is checked after each round, so at most this much is
// decoded past it before the body is refused.
constexpr std::size_t kChunk = 64 << 10;

struct StateDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

Error readFailure(std::string message) { return Error{std::move(message), ErrorKind::kDecode}; }

// libbrotlidec names its errors like "PADDING_1"; format errors are those
// down to BROTLI_DECODER_ERROR_FORMAT_DISTANCE.
Error streamFailure(BrotliDecoderErrorCode code) {
  std::string name = BrotliDecoderErrorString(code);
  // "PADDING_1" becomes "padding 1" in the message.
  for (char& c : name) c = c == '_' ? ' ' : text::asciiLower(c);
  // Error codes are negative and format errors come first, from -1 down to this one, so "at or
  // above" selects exactly them.
  if (code >= BROTLI_DECODER_ERROR_FORMAT_DISTANCE) {
    return readFailure("brotli: invalid data (" + name + ")");
  }
  return readFailure("brotli: decoder failure (" + name + ")");
}

class BrotliDecoder final : public ContentDecoder {
 public:
  explicit BrotliDecoder(std::size_t maxSize)
      : maxSize_(maxSize), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
    // A constructor cannot return an error, so it is kept here; decode and finish check it before
    // they touch the null state.
    if (!state_) failure_ = readFailure("out of memory");
  }

  DecodeResult decode(std::string_view input, std::string& out) override {
    if (failure_) return std::unexpected(*failure_);
    // An empty piece after the end is harmless; only real bytes count as trailing data.
    if (ended_ && !input.empty()) return fail(trailingData());
    std::size_t availableIn = input.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(input.data());
    // Each round gets a fresh output buffer, while the library moves nextIn and availableIn
    // forward, so the next round resumes where the last one stopped.
    for (;;) {
      std::array<std::uint8_t, kChunk> buffer;
      std::size_t availableOut = buffer.size();
      std::uint8_t* nextOut = buffer.data();
      const BrotliDecoderResult result = BrotliDecoderDecompressStream(
          state_.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
      const std::string_view got(reinterpret_cast<const char*>(buffer.data()),
                                 buffer.size() - availableOut);
      // Appended before the result is looked at: the last bytes arrive together with SUCCESS, and
      // output that precedes a fault still reaches the caller.
      if (auto appended = detail::appendDecoded(got, out, produced_, maxSize_); !appended) {
        return fail(appended.error());
      }
      switch (result) {
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
          continue;
        // The piece is used up and the state remembers the position. Whether the body was cut
        // short shows only in finish.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
          return {};
        case BROTLI_DECODER_RESULT_SUCCESS:
          ended_ = true;
          // Catches extra bytes in the same piece as the end; the check at the top of decode
          // catches those in a later piece.
          if (availableIn > 0) return fail(trailingData());
          return {};
        case BROTLI_DECODER_RESULT_ERROR:
          break;
      }
      return fail(streamFailure(BrotliDecoderGetErrorCode(state_.get())));
    }
  }

  DecodeResult finish() override {
    if (failure_) return std::unexpected(*failure_);
    if (!ended_) return fail(readFailure("brotli: unexpected end of input"));
    return {};
  }

 private:
  static Error trailingData() { return readFailure("brotli: trailing data after end of stream"); }

  // Keeps the failure and returns a copy, so that every later call repeats it.
  std::unexpected<Error> fail(Error failure) {
    failure_ = std::move(failure);
    return std::unexpected(*failure_);
  }

  std::size_t maxSize_;
  // Counts over all decode calls, apart from out.size(), since `out` may already hold other text.
  std::size_t produced_ = 0;
  std::unique_ptr<BrotliDecoderState, StateDeleter> state_;
  bool ended_ = false;
  std::optional<Error> failure_;
};

}  // namespace

std::unique_ptr<ContentDecoder> makeBrotliDecoder(std::size_t maxSize) {
  return std::make_unique<BrotliDecoder>(maxSize);
}

}  // namespace platform::http
