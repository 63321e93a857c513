#pragma once

// Reads a chunked request body as it arrives: finds where it ends and hands
// on the data of its chunks, so that the loop keeps only the data and the
// handlers get a body of known length. Only the plain form is taken
// (hexadecimal sizes, optionally with extensions, CRLF after every chunk, no
// trailer fields).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zolvi::instance {

class ChunkedBodyScanner {
 public:
  enum class State { kInBody, kComplete, kMalformed };
  // Gets the chunk data among the bytes scanned, in order.
  using DataSink = std::function<void(std::string_view)>;

  // Scans the next bytes of the body and returns how many belong to it: all
  // of them unless scanning ends among them.
  std::size_t scan(std::string_view bytes, const DataSink& data);

  State state() const { return state_; }

 private:
  enum class Step { kSize, kExtension, kSizeLineEnd, kData, kDataCr, kDataLf, kLastCr, kLastLf };

  void scanByte(char c);
  void fail() { state_ = State::kMalformed; }

  State state_ = State::kInBody;
  Step step_ = Step::kSize;
  std::uint64_t chunkLeft_ = 0;  // the chunk's size while its line is read, then what is left
  std::size_t sizeDigits_ = 0;
  std::size_t extensionBytes_ = 0;
};

}  // namespace zolvi::instance
