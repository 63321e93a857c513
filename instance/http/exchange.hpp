#pragma once

// The one shape of a request from the socket to the API, and of its answer
// back: the listener parses the head once and keeps the body it framed; the
// API answers with a status, fields and a body, which the listener writes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instance/http/request_buffer.hpp"
#include "instance/http/request_head.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

struct ApiRequest {
  // Method, target and fields as sent; "Expect", "Content-Length" and
  // "Transfer-Encoding" are the listener's business and left out of
  // `head.forwarded`.
  RequestHead head;
  RequestBuffer body;  // the body's data, chunk framing taken off

  // The decoded segments of the target's path.
  std::vector<std::string> path() const;
  // The first value of a query parameter, decoded as a form would be ('+' is
  // a blank); nullopt when it is not given.
  std::optional<std::string> query(std::string_view name) const;
  // The values of every field called `name`, as one comma-separated list.
  std::string fieldList(std::string_view name) const;

  // Head and body as one text, the body framed by its length (for tests and
  // checks).
  std::string toString() const;
};

// A body that the listener takes piece by piece as its client reads, so that
// it is never held whole (a bundle read from the store as it is sent).
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The length of the whole body, known before its first byte.
  virtual std::uint64_t size() const = 0;
  // The next bytes, at most `into.size()`; fewer only at the end, where it
  // gives 0.
  virtual platform::Result<std::size_t> read(std::span<char> into) = 0;
  // What the source itself keeps in memory while it is read, beyond the
  // pieces it gives: held for the answer as well.
  virtual std::uint64_t heldBytes() const { return 0; }
};

// Fills `into` from the source; fails when the source ends short of it.
platform::Result<void> readWhole(BodySource& source, std::span<char> into);

struct ApiResponse {
  int status = 200;
  std::string body;  // JSON text unless contentType says otherwise
  std::vector<std::pair<std::string, std::string>> headers;
  std::string contentType = "application/json";
  // When set, the body comes from here, not from `body`.
  std::unique_ptr<BodySource> source = nullptr;
};

// An answer's bytes: those at hand, then what the source still gives.
struct AnswerBytes {
  std::string ready;
  std::unique_ptr<BodySource> rest;  // none when `ready` is the whole answer
};

// The bytes of an answer on a connection that closes after it: status line,
// the fields in the order of their names (any capitalisation), "Connection:
// close", the length and type of the body, then the body unless `withBody` is
// false (the answer to HEAD). A body source is left for its reader.
AnswerBytes encodeAnswerBytes(ApiResponse response, bool withBody = true);
// For answers without a source: the whole answer.
std::string encodeAnswer(ApiResponse response, bool withBody = true);

// The standard reason phrase of a status.
std::string_view reasonPhrase(int status);

}  // namespace zolvi::instance
