/*
 * Decodes a chunked body piece by piece, keeping its place between calls, so the input may be
 * split at any byte. scan() passes chunk data to the sink in runs and feeds the framing bytes one
 * by one to scanByte(), which moves from step to step.
 */
#include "instance/http/chunked_body.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/text/hex.hpp"

namespace zolvi::instance {
namespace {

// Sizes up to 2^60 - 1: far above any body limit, and no overflow.
constexpr std::size_t kMaxSizeDigits = 15;
constexpr std::size_t kMaxExtensionBytes = 1024;

}  // namespace

// Returns how many bytes were used; those after the end of the body are left to the caller.
std::size_t ChunkedBodyScanner::scan(std::string_view bytes, const DataSink& data) {
  std::size_t used = 0;
  while (used < bytes.size() && state_ == State::kInBody) {
    if (step_ == Step::kData) {
      // With 26 bytes left in the chunk and 10 at hand, it passes on 10 and keeps 16 for the next
      // call.
      const auto take =
          static_cast<std::size_t>(std::min(chunkLeft_, std::uint64_t{bytes.size() - used}));
      data(bytes.substr(used, take));
      used += take;
      chunkLeft_ -= take;
      if (chunkLeft_ == 0) step_ = Step::kDataCr;
      continue;
    }
    scanByte(bytes[used++]);
  }
  return used;
}

void ChunkedBodyScanner::scanByte(char c) {
  switch (step_) {
    case Step::kSize:
      if (const int digit = platform::text::hexDigitValue(c);
          digit >= 0 && sizeDigits_ < kMaxSizeDigits) {
        // "1a" gives 1, then 1 * 16 + 10 = 26. A sixteenth digit matches no branch and fails,
        // leading zeros included.
        chunkLeft_ = chunkLeft_ * 16 + static_cast<std::uint64_t>(digit);
        ++sizeDigits_;
      } else if (sizeDigits_ > 0 && c == ';') {
        step_ = Step::kExtension;
      } else if (sizeDigits_ > 0 && c == '\r') {
        step_ = Step::kSizeLineEnd;
      } else {
        fail();
      }
      return;
    case Step::kExtension:
      if (c == '\r') {
        step_ = Step::kSizeLineEnd;
      } else if (c == '\n' || ++extensionBytes_ > kMaxExtensionBytes) {
        fail();
      }
      return;
    case Step::kSizeLineEnd:
      if (c != '\n') return fail();
      // A size of zero marks the last chunk, which has no data: "0\r\n" must be followed directly
      // by "\r\n".
      step_ = chunkLeft_ == 0 ? Step::kLastCr : Step::kData;
      return;
    case Step::kDataCr:
      if (c != '\r') return fail();
      step_ = Step::kDataLf;
      return;
    case Step::kDataLf:
      if (c != '\n') return fail();
      step_ = Step::kSize;
      // chunkLeft_ needs no reset, as it has counted down to 0 by now.
      sizeDigits_ = 0;
      extensionBytes_ = 0;
      return;
    case Step::kLastCr:
      if (c != '\r') return fail();  // a trailer field
      step_ = Step::kLastLf;
      return;
    case Step::kLastLf:
      if (c != '\n') return fail();
      state_ = State::kComplete;
      return;
    case Step::kData:
      return;  // taken in bulk by scan()
  }
}

}  // namespace zolvi::instance
