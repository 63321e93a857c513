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
#include <utility>
#include <vector>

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
  // Every header field as sent, its value without the blanks around it.
  std::vector<std::pair<std::string, std::string>> fields;
  // The head as the handlers get it, without the blank line that ends it:
  // the loop answers "Expect" itself and frames the body it kept by a length
  // of its own, so "Expect", "Content-Length" and "Transfer-Encoding" fields
  // are left out.
  std::string forwarded;

  // The values of the fields called `name`, in any capitalisation.
  std::vector<std::string_view> values(std::string_view name) const;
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
