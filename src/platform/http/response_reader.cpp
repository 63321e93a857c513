#include "platform/http/response_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>

#include "platform/text/ascii.hpp"

namespace platform::http::detail {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// "HTTP/1.1 404 Not Found" or "HTTP/2 404": the three digits after the version.
int parseStatus(std::string_view line) {
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  const std::string_view rest = line.substr(blank + 1);
  int status = 0;
  auto [end, error] =
      std::from_chars(rest.data(), rest.data() + std::min<size_t>(rest.size(), 3), status);
  return error == std::errc() ? status : 0;
}

// gzip as the only coding, under its name or its old alias.
bool isGzip(std::string_view coding) {
  return text::equalsIgnoreCase(coding, "gzip") || text::equalsIgnoreCase(coding, "x-gzip");
}

}  // namespace

ResponseReader::ResponseReader(std::size_t maxBodySize, BodyDecoding decoding)
    : maxBodySize_(maxBodySize), decoding_(decoding) {}

size_t ResponseReader::onHeader(char* data, size_t size, size_t count, void* self) {
  auto* reader = static_cast<ResponseReader*>(self);
  try {
    reader->takeHeaderLine(std::string_view(data, size * count));
  } catch (const std::bad_alloc&) {
    reader->outOfMemory_ = true;
    return 0;  // aborts the transfer
  }
  return size * count;
}

size_t ResponseReader::onBody(char* data, size_t size, size_t count, void* self) {
  auto* reader = static_cast<ResponseReader*>(self);
  try {
    if (!reader->takeBody(std::string_view(data, size * count))) return 0;  // aborts the transfer
  } catch (const std::bad_alloc&) {
    reader->outOfMemory_ = true;
    return 0;  // aborts the transfer
  }
  return size * count;
}

Result<void> ResponseReader::finish() {
  if (!decoder_) return {};
  // Where the client offered gzip itself, no body at all (a HEAD's, a 204's)
  // is no stream to finish; a body the request asked to have decoded must be
  // one, an empty body included.
  if (decoding_ == BodyDecoding::kOfferedGzip && received_ == 0) return {};
  return decoder_->finish();
}

bool ResponseReader::takeBody(std::string_view data) {
  if (data.size() > maxBodySize_ - received_) {
    bodyError_ = withKind(ErrorKind::kRead, detail::sizeLimitError("response body", maxBodySize_));
    return false;
  }
  received_ += data.size();
  if (!decoder_) {
    response_.body.append(data);
    return true;
  }
  if (auto decoded = decoder_->decode(data, response_.body); !decoded) {
    bodyError_ = std::move(decoded.error());
    return false;
  }
  return true;
}

void ResponseReader::takeHeaderLine(std::string_view line) {
  // Lines after the header block of the final response are chunked trailers,
  // which are not headers of the response.
  if (complete_) return;
  if (line.starts_with("HTTP/")) return startResponse(line);
  if (trim(line).empty()) return endHeaders();
  std::vector<Header>& headers = response_.headers;
  if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    headers.back().value.append(" ").append(trim(line));  // obsolete line folding
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  headers.push_back(
      Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
}

// Each status line opens a new response: an interim 1xx answer comes before
// the final one and leaves nothing behind.
void ResponseReader::startResponse(std::string_view statusLine) {
  response_.status = parseStatus(statusLine);
  response_.headers.clear();
  response_.body.clear();
  received_ = 0;
  decoder_.reset();
}

std::unique_ptr<ContentDecoder> ResponseReader::decoderFor(const Response& response) const {
  const std::string coding = response.header("Content-Encoding");
  switch (decoding_) {
    case BodyDecoding::kNone:
      return nullptr;
    case BodyDecoding::kOfferedGzip:
      return isGzip(coding) ? makeGzipDecoder(maxBodySize_) : nullptr;
    case BodyDecoding::kOkBody:
      return response.status == 200 ? makeDecoder(coding, maxBodySize_) : nullptr;
  }
  return nullptr;
}

void ResponseReader::endHeaders() {
  if (response_.status < 200) return;
  complete_ = true;
  decoder_ = decoderFor(response_);
  // The coded length says nothing of the decoded one, and reserving it would
  // hold the memory that decoding on arrival saves.
  if (decoder_) return;
  // A Content-Length beyond the bound is not trusted for reserving memory up
  // front; such a body fails once it passes the bound.
  const std::string length = response_.header("Content-Length");
  std::uint64_t expected = 0;
  auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), expected);
  if (error == std::errc() && end == length.data() + length.size()) {
    response_.body.reserve(static_cast<size_t>(std::min<std::uint64_t>(expected, maxBodySize_)));
  }
}

}  // namespace platform::http::detail
