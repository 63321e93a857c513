/*
 * Reads and writes HTTP/1.1 messages directly on a connected socket. readHead collects bytes until
 * the head is complete and hands the text to parseHead, which fills a RequestHead line by line
 * through applyHeader. It may read past the head into the body, so a caller subtracts
 * bodyBytesAlreadyRead before asking drainBody for the rest. Failures come back as an empty
 * optional, a short count or false, and the descriptor stays open for its owner to close.
 */
#include "exchange.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "platform/text/ascii.hpp"

namespace bench {
namespace {

constexpr std::size_t kMaxHeadBytes = std::size_t{64} * 1024;
constexpr std::size_t kDrainBufferBytes = std::size_t{1024} * 1024;

using platform::text::equalsIgnoreCase;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Repeats a call that a signal interrupted, so callers see a byte count, 0 for a closed peer, or a
// negative value for a real error.
ssize_t receive(int fd, char* buffer, std::size_t size) {
  while (true) {
    const ssize_t got = ::recv(fd, buffer, size, 0);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool applyHeader(RequestHead& head, std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim(line.substr(colon + 1));
  if (equalsIgnoreCase(name, "Content-Length")) {
    const auto [end, error] =
        std::from_chars(value.data(), value.data() + value.size(), head.contentLength);
    // The whole value must be a number that fits: an empty one, "12x" or one beyond 64 bits makes
    // the head malformed.
    return error == std::errc() && end == value.data() + value.size();
  }
  if (equalsIgnoreCase(name, "Transfer-Encoding")) head.chunked = true;
  if (equalsIgnoreCase(name, "Expect"))
    head.expectsContinue = equalsIgnoreCase(value, "100-continue");
  return true;
}

std::optional<RequestHead> parseHead(std::string_view text) {
  RequestHead head;
  std::size_t lineEnd = text.find("\r\n");
  const std::string_view requestLine = text.substr(0, lineEnd);
  const std::size_t firstBlank = requestLine.find(' ');
  // Without a first blank, firstBlank + 1 wraps to 0 and this search fails too. In "GET /a
  // HTTP/1.1" the blanks are at 3 and 6, so the target is the 2 characters from 4.
  const std::size_t secondBlank = requestLine.find(' ', firstBlank + 1);
  if (firstBlank == std::string_view::npos || secondBlank == std::string_view::npos) return {};
  head.method = requestLine.substr(0, firstBlank);
  head.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
  while (lineEnd != std::string_view::npos && lineEnd + 2 < text.size()) {
    const std::size_t start = lineEnd + 2;
    lineEnd = text.find("\r\n", start);
    if (!applyHeader(head, text.substr(start, lineEnd - start))) return {};
  }
  return head;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<RequestHead> readHead(int fd) {
  std::string buffer;
  char chunk[16 * 1024];
  std::size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes) return {};
    const ssize_t got = receive(fd, chunk, sizeof chunk);
    if (got <= 0) return {};
    buffer.append(chunk, static_cast<std::size_t>(got));
    // Searches from the start again, as the four bytes may be split between two reads.
    headEnd = buffer.find("\r\n\r\n");
  }
  // Keeps the last line's "\r\n", where the loop in parseHead stops.
  auto head = parseHead(std::string_view(buffer).substr(0, headEnd + 2));
  // With headEnd at 14 and 23 bytes read, 23 - 18 = 5 belong to the body.
  if (head) head->bodyBytesAlreadyRead = buffer.size() - (headEnd + 4);
  return head;
}

std::uint64_t drainBody(int fd, std::uint64_t length) {
  std::vector<char> buffer(kDrainBufferBytes);
  std::uint64_t received = 0;
  while (received < length) {
    // Capped at what is left, so that no byte after the body is taken from the socket.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - received));
    const ssize_t got = receive(fd, buffer.data(), want);
    if (got <= 0) break;
    received += static_cast<std::uint64_t>(got);
  }
  return received;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE. The kernel
    // may take only part of the data, hence the loop.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool writeResponse(int fd, int status, std::string_view reason, std::string_view body) {
  return writeResponse(fd, status, reason, body, "Content-Type: application/json\r\n");
}

bool writeResponse(int fd, int status, std::string_view reason, std::string_view body,
                   std::string_view headerLines) {
  const std::string head =
      fmt::format("HTTP/1.1 {} {}\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n", status,
                  reason, headerLines, body.size());
  return writeAll(fd, head) && writeAll(fd, body);
}

}  // namespace bench
