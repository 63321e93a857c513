/*
 * Gives handlers easy access to a parsed request and turns an ApiResponse into the bytes for the
 * connection. An answer is a head text followed by a body that is either a string, joined to the
 * head, or a source, handed on unread for the listener to pull from. readWhole is the strict way
 * to read such a source: all the bytes asked for or an error.
 */
#include "instance/http/exchange.hpp"

#include <algorithm>

#include "instance/http/request_target.hpp"
#include "platform/text/ascii.hpp"

namespace zolvi::instance {

std::vector<std::string> ApiRequest::path() const { return pathSegments(head.target); }

std::optional<std::string> ApiRequest::query(std::string_view name) const {
  return queryValue(head.target, name);
}

std::string ApiRequest::fieldList(std::string_view name) const {
  std::string list;
  // Two fields "a" and "b, c" give "a, b, c"; no field of that name gives an empty text.
  for (const auto value : head.values(name)) {
    if (!list.empty()) list += ", ";
    list += value;
  }
  return list;
}

std::string ApiRequest::toString() const {
  std::string text = head.forwarded;
  // The forwarded fields lack the framing ones, so a length is written from the stored body; a
  // request that came in chunks thus shows up framed by length.
  if (head.framing != BodyFraming::kNone) {
    text.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  }
  return text.append("\r\n").append(body.toString());
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return status < 500 ? "Error" : "Server Error";
  }
}

AnswerBytes encodeAnswerBytes(ApiResponse response, bool withBody) {
  // Taken before body or source is moved away, and stated even when the body is left out, so HEAD
  // gets the length GET would.
  const std::uint64_t length = response.source ? response.source->size() : response.body.size();
  auto& fields = response.headers;
  fields.emplace_back("Connection", "close");
  fields.emplace_back("Content-Length", std::to_string(length));
  fields.emplace_back("Content-Type", std::move(response.contentType));
  // Sorted by name as clients have always seen them; fields of one name keep
  // their order.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& left, const auto& right) {
    return platform::text::toLower(left.first) < platform::text::toLower(right.first);
  });
  std::string answer = "HTTP/1.1 " + std::to_string(response.status) + " ";
  answer.append(reasonPhrase(response.status)).append("\r\n");
  for (const auto& [name, value] : fields)
    answer.append(name).append(": ").append(value).append("\r\n");
  answer.append("\r\n");
  // A source that was set is destroyed unread with the response.
  if (!withBody) return {std::move(answer), nullptr};
  if (response.source) return {std::move(answer), std::move(response.source)};
  // The body is the larger part by far: it keeps its memory, the head goes in front.
  response.body.insert(0, answer);
  return {std::move(response.body), nullptr};
}

std::string encodeAnswer(ApiResponse response, bool withBody) {
  // Drops `rest`: with a source set, the result would be the head alone.
  return std::move(encodeAnswerBytes(std::move(response), withBody).ready);
}

platform::Result<void> readWhole(BodySource& source, std::span<char> into) {
  // A source may give less than asked, so reading goes on with the unfilled part. An empty span
  // succeeds without touching the source.
  while (!into.empty()) {
    auto got = source.read(into);
    if (!got) return std::unexpected(got.error());
    // Without this check a source that has run dry would keep the loop turning forever.
    if (*got == 0) return platform::fail("the body ended before its length");
    into = into.subspan(*got);
  }
  return {};
}

}  // namespace zolvi::instance
