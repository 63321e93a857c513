#pragma once

// The head of a request (request line and header fields) as the connection
// loop reads it: where it ends, and how the body after it is framed. A head
// that could be read two ways is refused, so that the loop and the handlers
// behind it always agree on where a request ends.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zolvi::instance {

// A head longer than this is refused with 431.
inline constexpr std::size_t kMaxHeadBytes = std::size_t{64} * 1024;

enum class BodyFraming { kNone, kLength, kChunked };

struct RequestHead {
  std::string method;
  std::string target;
  BodyFraming framing = BodyFraming::kNone;
  std::uint64_t contentLength = 0;  // with BodyFraming::kLength
  bool expectsContinue = false;     // HTTP/1.1 with "Expect: 100-continue"
  // The head as the handlers get it: the loop answers "Expect" itself, so
  // those fields are left out. Ends with the blank line.
  std::string forwarded;
};

// Why a request is answered without reaching the handlers.
struct Refusal {
  int status;
  std::string reason;
  std::string method;  // empty while the request line is unknown
  std::string target;
};

// The length of the head including its blank line; nullopt while the blank
// line has not arrived.
std::optional<std::size_t> headLength(std::string_view received);

// `head` is the complete head, blank line included.
std::expected<RequestHead, Refusal> parseRequestHead(std::string_view head);

}  // namespace zolvi::instance
