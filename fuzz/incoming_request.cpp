// A request arriving on a connection of the local instance: head, framing and
// body read from any bytes, whole and in pieces, against a small body limit.
// The first byte picks the piece size; the rest is what the client sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "instance/http/incoming_request.hpp"

namespace {

using zolvi::instance::IncomingRequest;

constexpr std::size_t kBodyLimit = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieceSize = 1 + data[0];
  const std::string_view sent(reinterpret_cast<const char*>(data + 1), size - 1);

  IncomingRequest whole(kBodyLimit);
  whole.take(sent);
  IncomingRequest pieces(kBodyLimit);
  for (std::size_t at = 0;
       at < sent.size() && pieces.progress() == IncomingRequest::Progress::kNeedMore;
       at += pieceSize) {
    pieces.take(sent.substr(at, pieceSize));
  }

  // Fed whole or in pieces, a request reads the same way.
  if (whole.progress() != pieces.progress()) __builtin_trap();
  if (whole.takeContinue() != pieces.takeContinue()) __builtin_trap();
  if (whole.progress() == IncomingRequest::Progress::kRefused &&
      whole.refusal().status != pieces.refusal().status) {
    __builtin_trap();
  }
  if (whole.progress() == IncomingRequest::Progress::kComplete) {
    const auto request = whole.release();
    // A body never holds more than was sent: chunk framing is only ever left out.
    if (request.toString() != pieces.release().toString() || request.body.size() > sent.size()) {
      __builtin_trap();
    }
  }
  return 0;
}
