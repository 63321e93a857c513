#pragma once

// Shows the outcome of a request: the status code, then the body, a JSON body
// re-indented and anything else exactly as received.

#include <iosfwd>
#include <string_view>

#include "client/request_result.hpp"

namespace zolvi::utils {

void PrintResponse(std::ostream& out, int statusCode, std::string_view body);

// The failure lines of a secrets change whose request failed or was answered
// with neither 200 nor 201 ("❌ Failed to <verb> secrets..."); false then,
// true (and nothing printed) when the change was made.
bool secretsChangeSucceeded(std::ostream& out, const client::RequestResult& result,
                            std::string_view verb);

}  // namespace zolvi::utils
