/*
 * Produces compressed bodies in memory. The first two functions compress a complete input in one
 * call, into a buffer sized for the worst case and then cut to the real length. The third feeds a
 * streaming encoder from one reused block of zeros and collects the output as it appears. Failures
 * of the libraries surface as exceptions.
 */
#include "support/compress.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace testsupport {

std::string gzip(std::string_view data) {
  z_stream stream{};
  // 15 is the largest window; adding 16 asks zlib for a gzip header and trailer instead of its own
  // wrapper.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // With room for the worst case, a single deflate call with Z_FINISH can complete the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // The length is read before deflateEnd, and the result is checked after it, so that the throw
  // does not leak the encoder's state.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string brotli(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  size_t size = out.size();
  if (BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                            reinterpret_cast<const uint8_t*>(data.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data())) != BROTLI_TRUE) {
    throw std::runtime_error("BrotliEncoderCompress failed");
  }
  out.resize(size);
  return out;
}

std::string brotliOfZeros(std::size_t size) {
  struct Deleter {
    void operator()(BrotliEncoderState* state) const { BrotliEncoderDestroyInstance(state); }
  };
  const std::unique_ptr<BrotliEncoderState, Deleter> state(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) throw std::runtime_error("BrotliEncoderCreateInstance failed");
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, 1);
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string out;
  std::size_t left = size;
  // For a size of 2.5 MiB the pieces are 1, 1 and 0.5 MiB, the last with FINISH. A size of 0 gives
  // one empty piece with FINISH, which still yields a valid stream.
  while (true) {
    const std::size_t piece = std::min(left, zeros.size());
    left -= piece;
    std::size_t availableIn = piece;
    const auto* nextIn = reinterpret_cast<const uint8_t*>(zeros.data());
    const BrotliEncoderOperation operation =
        left == 0 ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    do {
      // Without an output buffer the encoder keeps its output inside, and BrotliEncoderTakeOutput
      // fetches it; a length of 0 there means as much as is ready.
      std::size_t availableOut = 0;
      if (!BrotliEncoderCompressStream(state.get(), operation, &availableIn, &nextIn, &availableOut,
                                       nullptr, nullptr)) {
        throw std::runtime_error("BrotliEncoderCompressStream failed");
      }
      std::size_t length = 0;
      const uint8_t* output = BrotliEncoderTakeOutput(state.get(), &length);
      out.append(reinterpret_cast<const char*>(output), length);
    } while (availableIn > 0 || BrotliEncoderHasMoreOutput(state.get()));
    if (left == 0 && BrotliEncoderIsFinished(state.get())) return out;
  }
}

}  // namespace testsupport
