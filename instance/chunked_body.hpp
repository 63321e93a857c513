#pragma once

// Finds where a chunked request body ends without decoding it: the loop keeps
// the bytes as they came and the handlers decode them. Only the plain form is
// taken (hexadecimal sizes, optionally with extensions, CRLF after every
// chunk, no trailer fields), as that is all the handlers' decoder reads.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zolvi::instance {

class ChunkedBodyScanner {
 public:
  // kTooLarge: the chunks hold more than the limit; scanning stopped right
  // after the first data byte beyond it.
  enum class State { kInBody, kComplete, kTooLarge, kMalformed };

  explicit ChunkedBodyScanner(std::uint64_t maxDataBytes) : maxDataBytes_(maxDataBytes) {}

  // Scans the next bytes of the body and returns how many belong to it: all
  // of them unless scanning ends among them.
  std::size_t scan(std::string_view bytes);

  State state() const { return state_; }

 private:
  enum class Step { kSize, kExtension, kSizeLineEnd, kData, kDataCr, kDataLf, kLastCr, kLastLf };

  void scanByte(char c);
  void fail() { state_ = State::kMalformed; }

  std::uint64_t maxDataBytes_;
  State state_ = State::kInBody;
  Step step_ = Step::kSize;
  std::uint64_t chunkLeft_ = 0;  // the chunk's size while its line is read, then what is left
  std::size_t sizeDigits_ = 0;
  std::size_t extensionBytes_ = 0;
  std::uint64_t dataBytes_ = 0;  // chunk data seen so far
};

}  // namespace zolvi::instance
