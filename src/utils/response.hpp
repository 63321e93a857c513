#pragma once

// Shows the outcome of a request: the status code, then the body, a JSON body
// re-indented and anything else exactly as received.

#include <iosfwd>
#include <string_view>

namespace zolvi::utils {

void PrintResponse(std::ostream& out, int statusCode, std::string_view body);

}  // namespace zolvi::utils
