/*
 * Builds requests from checked parts, edits their headers and looks up response headers. Both
 * create overloads end in the one taking pieces, which checks method and URL before the
 * constructor runs. Header names match without regard to case, and the first match wins.
 */
#include <algorithm>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/http/token.hpp"
#include "platform/http/url.hpp"
#include "platform/text/ascii.hpp"

namespace platform::http {

Request::Request(std::string method, std::string url, std::vector<Bytes> bodyPieces)
    : method_(std::move(method)), url_(std::move(url)), bodyPieces_(std::move(bodyPieces)) {
  // An empty string body thus becomes no piece at all. setMethodAndBody relies on this: a GET with
  // no pieces stays a plain GET, and more than one piece means streaming.
  std::erase_if(bodyPieces_, [](const Bytes& piece) { return piece.empty(); });
}

Result<Request> Request::create(std::string method, std::string url, std::string body) {
  std::vector<Bytes> pieces;
  pieces.emplace_back(std::move(body));
  return create(std::move(method), std::move(url), std::move(pieces));
}

Result<Request> Request::create(std::string method, std::string url,
                                std::vector<Bytes> bodyPieces) {
  if (!detail::isToken(method)) return fail("invalid method \"" + method + "\"", ErrorKind::kBuild);
  if (auto valid = detail::validateUrl(url); !valid) {
    return std::unexpected(withKind(ErrorKind::kBuild, wrapError("invalid URL", valid.error())));
  }
  return Request(std::move(method), std::move(url), std::move(bodyPieces));
}

std::size_t Request::bodySize() const {
  std::size_t size = 0;
  for (const Bytes& piece : bodyPieces_) size += piece.size();
  return size;
}

// Replaces a match in place, including the spelling of its name; checkHeaders judges syntax
// separately.
void Request::setHeader(std::string name, std::string value) {
  auto same = [&](const Header& header) { return text::equalsIgnoreCase(header.name, name); };
  auto found = std::find_if(headers_.begin(), headers_.end(), same);
  if (found == headers_.end()) {
    headers_.push_back(Header{std::move(name), std::move(value)});
    return;
  }
  *found = Header{std::move(name), std::move(value)};
}

std::string Response::header(std::string_view name) const {
  for (const Header& header : headers) {
    if (text::equalsIgnoreCase(header.name, name)) return header.value;
  }
  // An absent header and one with an empty value look the same to the caller.
  return {};
}

}  // namespace platform::http
