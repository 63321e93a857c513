#pragma once

// The one shape of a request from the socket to the API, and of its answer
// back: the listener parses the head once and keeps the body it framed; the
// API answers with a status, fields and a body, which the listener writes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instance/http/request_buffer.hpp"
#include "instance/http/request_head.hpp"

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

struct ApiResponse {
  int status = 200;
  std::string body;  // JSON text unless contentType says otherwise
  std::vector<std::pair<std::string, std::string>> headers;
  std::string contentType = "application/json";
};

// The bytes of an answer on a connection that closes after it: status line,
// the fields in the order of their names (any capitalisation), "Connection:
// close", the length and type of the body, then the body unless `withBody` is
// false (the answer to HEAD).
std::string encodeAnswer(ApiResponse response, bool withBody = true);

// The standard reason phrase of a status.
std::string_view reasonPhrase(int status);

}  // namespace zolvi::instance
