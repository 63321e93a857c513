#include "instance/http/request_head.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/http/token.hpp"
#include "platform/text/ascii.hpp"

namespace zolvi::instance {
namespace {

using platform::http::detail::isToken;
using platform::http::detail::trimBlanks;
using platform::text::equalsIgnoreCase;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::unexpected<Refusal> badRequest(std::string reason, const RequestHead& head = {}) {
  return std::unexpected(Refusal{400, std::move(reason), head.method, head.target});
}

// Any byte that is neither printable ASCII nor above it: a target travels
// percent-encoded, so controls and blanks in it are a client's mistake.
bool isVisible(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7f;
  });
}

// A field value may hold blanks, tabs and any byte from 0x21 on but DEL; a
// NUL or another control would cut the value short for some readers.
bool isFieldValue(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte != 0x7f) || byte == '\t';
  });
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const auto end = text.find(kLineEnd);
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + kLineEnd.size());
  }
}

bool readRequestLine(std::string_view line, RequestHead& head) {
  const auto firstBlank = line.find(' ');
  const auto lastBlank = line.rfind(' ');
  if (firstBlank == std::string_view::npos || firstBlank == lastBlank) return false;
  const auto method = line.substr(0, firstBlank);
  const auto target = line.substr(firstBlank + 1, lastBlank - firstBlank - 1);
  const auto version = line.substr(lastBlank + 1);
  if (!isToken(method) || target.empty() || !isVisible(target)) return false;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  head.method = method;
  head.target = target;
  head.forwarded.append(line).append(kLineEnd);
  return true;
}

// Only digits: no sign, no blanks inside, no list of values.
std::optional<std::uint64_t> readLength(std::string_view value) {
  std::uint64_t length = 0;
  const auto* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, length);
  const bool digitsOnly =
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (value.empty() || !digitsOnly || error != std::errc{} || stop != end) return std::nullopt;
  return length;
}

// The framing fields seen so far, checked once every field is known.
struct FramingFields {
  std::vector<std::string_view> lengths;
  std::vector<std::string_view> codings;
};

std::expected<void, Refusal> applyFraming(const FramingFields& fields, bool http10,
                                          RequestHead& head) {
  if (!fields.lengths.empty() && !fields.codings.empty()) {
    return badRequest("Content-Length together with Transfer-Encoding", head);
  }
  // HTTP/1.0 has no chunks: its readers would take the body to end at the
  // connection's close.
  if (http10 && !fields.codings.empty()) {
    return badRequest("Transfer-Encoding in an HTTP/1.0 request", head);
  }
  if (!fields.codings.empty()) {
    // The handlers can only take a body in chunks and nothing else.
    if (fields.codings.size() != 1 || !equalsIgnoreCase(fields.codings[0], "chunked")) {
      return badRequest("unsupported Transfer-Encoding", head);
    }
    head.framing = BodyFraming::kChunked;
    return {};
  }
  for (const auto value : fields.lengths) {
    const auto length = readLength(value);
    if (!length) return badRequest("invalid Content-Length", head);
    if (head.framing == BodyFraming::kLength && *length != head.contentLength) {
      return badRequest("conflicting Content-Length values", head);
    }
    head.framing = BodyFraming::kLength;
    head.contentLength = *length;
  }
  return {};
}

}  // namespace

std::vector<std::string_view> RequestHead::values(std::string_view name) const {
  std::vector<std::string_view> found;
  for (const auto& [fieldName, value] : fields) {
    if (equalsIgnoreCase(fieldName, name)) found.push_back(value);
  }
  return found;
}

std::optional<std::size_t> headLength(std::string_view received) {
  const auto end = received.find(kHeadEnd);
  if (end == std::string_view::npos) return std::nullopt;
  return end + kHeadEnd.size();
}

std::expected<RequestHead, Refusal> parseRequestHead(std::string_view head) {
  RequestHead parsed;
  const auto text = head.substr(0, head.size() - kHeadEnd.size());
  const auto lines = splitLines(text);
  // A lone CR or LF would end a line for some readers and not for others.
  if (std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
        return line.find_first_of("\r\n") != std::string_view::npos;
      })) {
    return badRequest("malformed request head");
  }
  if (!readRequestLine(lines[0], parsed)) return badRequest("malformed request line");

  FramingFields framing;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto line = lines[i];
    const auto colon = line.find(':');
    // Also refuses a folded line (one that starts with a blank) and a blank
    // before the colon.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
      return badRequest("malformed header field", parsed);
    }
    const auto name = line.substr(0, colon);
    const auto value = trimBlanks(line.substr(colon + 1));
    if (!isFieldValue(value)) return badRequest("a control character in a header field", parsed);
    parsed.fields.emplace_back(name, value);
    const bool isLength = equalsIgnoreCase(name, "Content-Length");
    const bool isCoding = equalsIgnoreCase(name, "Transfer-Encoding");
    if (isLength) framing.lengths.push_back(value);
    if (isCoding) framing.codings.push_back(value);
    if (equalsIgnoreCase(name, "Expect") && equalsIgnoreCase(value, "100-continue")) {
      parsed.expectsContinue = lines[0].ends_with("HTTP/1.1");
      continue;
    }
    if (!isLength && !isCoding) parsed.forwarded.append(line).append(kLineEnd);
  }
  const bool http10 = lines[0].ends_with("HTTP/1.0");
  if (auto applied = applyFraming(framing, http10, parsed); !applied) {
    return std::unexpected(applied.error());
  }
  return parsed;
}

}  // namespace zolvi::instance
