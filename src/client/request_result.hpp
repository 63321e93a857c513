#pragma once

#include <optional>
#include <string>

#include "platform/error.hpp"
#include "platform/http/client.hpp"

namespace zolvi::client {

// What a plain request hands back: the body, the status and an error that is
// set only when the request could not be built, sent or read. Any status is a
// normal result; the caller judges it.
struct RequestResult {
  std::string body;
  int status = 0;
  std::optional<platform::Error> error;
};

// Sends `request` and turns the outcome into a RequestResult, wrapping a send
// failure in `sendContext` and a read failure in "failed to read response".
RequestResult perform(const platform::http::Transport& client,
                      const platform::http::Request& request, std::string_view sendContext);

}  // namespace zolvi::client
