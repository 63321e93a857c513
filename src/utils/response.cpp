/*
 * Prints a status line and then the body, laid out according to whether it parses as JSON.
 */
#include "utils/response.hpp"

#include <ostream>
#include <string>

#include "platform/json/json.hpp"

namespace zolvi::utils {
namespace {

// Unformatted output: a width set on the stream has no effect, and NUL bytes in a body pass
// through.
void write(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void PrintResponse(std::ostream& out, int statusCode, std::string_view body) {
  write(out, "Response status code: " + std::to_string(statusCode) + "\n");
  if (auto document = platform::json::PrettyDocument::read(body, {.keepNegativeZero = true})) {
    write(out, "Response content:\n");
    document->write(out);
  } else {
    write(out, "Response content: ");
    write(out, body);
  }
  write(out, "\n");
}

}  // namespace zolvi::utils
