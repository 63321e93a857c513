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
  enum class State { kInBody, kComplete, kMalformed };

  // Scans the next bytes of the body and returns how many belong to it: all
  // of them unless the body ends (or turns out malformed) among them.
  std::size_t scan(std::string_view bytes);

  State state() const { return state_; }
  std::uint64_t dataBytes() const { return dataBytes_; }  // chunk data seen so far

 private:
  enum class Step { kSize, kExtension, kSizeLineEnd, kData, kDataCr, kDataLf, kLastCr, kLastLf };

  void scanByte(char c);
  void fail() { state_ = State::kMalformed; }

  State state_ = State::kInBody;
  Step step_ = Step::kSize;
  std::uint64_t chunkLeft_ = 0;  // the chunk's size while its line is read, then what is left
  std::size_t sizeDigits_ = 0;
  std::size_t extensionBytes_ = 0;
  std::uint64_t dataBytes_ = 0;
};

}  // namespace zolvi::instance
