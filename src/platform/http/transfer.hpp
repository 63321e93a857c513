#pragma once

// One request-response exchange on a libcurl easy handle: a single hop of the
// redirect chain that Client::send walks.

#include <curl/curl.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/client.hpp"

namespace platform::http::detail {

struct Hop {
  std::string method;
  std::string url;
  bool sendBody = true;          // false once a 303 turned the request into a GET
  bool dropCredentials = false;  // true once a hop left the origin of the first URL
};

// The failure of a request that never got a response.
inline std::unexpected<Error> sendFailure(std::string message) {
  return fail(std::move(message), ErrorKind::kSend);
}

// Header names and values that cannot be written on the wire as given: a name
// that is no token, a value holding a line break or NUL. The message names the
// header but never shows its value.
Result<void> checkHeaders(const std::vector<Header>& headers);

// Sends one hop of `request` on `easy`, which keeps its connections between
// calls, and reads the whole response.
Result<Response> exchange(CURL* easy, const Request& request, const Hop& hop,
                          const ClientSettings& settings);

}  // namespace platform::http::detail
