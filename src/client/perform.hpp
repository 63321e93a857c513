#pragma once

#include <string_view>

#include "platform/error.hpp"
#include "platform/http/client.hpp"

namespace zolvi::client {

// What a plain request hands back: the answer, whatever its status (the
// caller judges it), or why there is none. A request that could not be made
// fails with kind kBuild, one without an answer with kSend, and one whose
// answer could not be read whole with kRead, that answer's status and what
// of its body arrived.
using Response = platform::http::Response;

// Sends `request`, wrapping a send failure in `sendContext` and a read
// failure in "failed to read response".
platform::Result<Response> perform(const platform::http::Transport& client,
                                   const platform::http::Request& request,
                                   std::string_view sendContext);

// A request of `method` to `url`, or its failure in `context`.
platform::Result<platform::http::Request> newRequest(std::string method, std::string url,
                                                     std::string_view context,
                                                     std::string body = {});

}  // namespace zolvi::client
