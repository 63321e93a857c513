/*
 * Checks and takes apart URLs with libcurl's parser, once a non-ASCII host has been converted to
 * its ASCII form. Validation, redirect resolution and origins all go through parse, while hostSpan
 * locates the host by scanning the text, so that it can be swapped or quoted without touching the
 * rest. Origins then decide which redirects are refused.
 */
#include "platform/http/url.hpp"

#include <curl/curl.h>

#include <algorithm>

#include "platform/http/curl_handles.hpp"
#include "platform/text/ascii.hpp"
#include "platform/url/domain.hpp"

namespace platform::http::detail {
namespace {

// A Location header may carry blanks or raw bytes that a browser would
// accept; they are percent-encoded instead of failing the redirect.
constexpr unsigned kLocationFlags = CURLU_URLENCODE | CURLU_ALLOW_SPACE;

bool isAscii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Result<UrlHandle> parse(const std::string& typed) {
  // c_str() ends at the first NUL, so libcurl would otherwise judge only the text before it.
  if (typed.find('\0') != std::string::npos) return fail("URL contains a NUL byte");
  const std::string url = PLATFORM_TRY(asciiHost(typed));
  UrlHandle handle(curl_url());
  if (!handle) return fail("out of memory");
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
      code != CURLUE_OK) {
    return fail(curl_url_strerror(code));
  }
  return handle;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return std::nullopt;
  CurlString text(raw);
  return std::string(text.get());
}

// Where the host of an absolute URL stands: between "://" (and a user
// part's last "@") and the port's ":" or the end of the authority.
struct HostSpan {
  std::size_t start;
  std::size_t size;
};

std::optional<HostSpan> hostSpan(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::size_t authority = schemeEnd + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
  // Searching only up to the authority's end keeps an "@" in a path or query from counting as the
  // end of a user part.
  const std::size_t at = url.substr(0, authorityEnd).rfind('@');
  const std::size_t start = at != std::string_view::npos && at >= authority ? at + 1 : authority;
  // A bracketed IPv6 address ends at its "]"; its colons are no port's.
  const std::size_t from = url.substr(start).starts_with('[') ? url.find(']', start) : start;
  // A missing "]" makes `from` npos; clamping it to the authority's end makes the host run that
  // far.
  const std::size_t end = std::min(url.find(':', std::min(from, authorityEnd)), authorityEnd);
  return HostSpan{start, end - start};
}

}  // namespace

Result<void> validateUrl(const std::string& url) {
  PLATFORM_TRY(parse(url));
  return {};
}

Result<std::string> asciiHost(const std::string& url) {
  if (isAscii(url)) return url;
  const std::optional<HostSpan> span = hostSpan(url);
  if (!span) return url;
  const std::string_view host = std::string_view(url).substr(span->start, span->size);
  // Non-ASCII bytes outside the host, in a path for instance, are left as they are.
  if (isAscii(host)) return url;
  const std::optional<std::string> ascii = platform::url::domainToAscii(host);
  if (!ascii) return fail("Bad hostname");
  return url.substr(0, span->start) + *ascii + url.substr(span->start + span->size);
}

std::string withTypedHost(std::string message, const std::string& typedUrl) {
  const std::optional<HostSpan> span = hostSpan(typedUrl);
  if (!span) return message;
  const std::string typed = typedUrl.substr(span->start, span->size);
  if (isAscii(typed)) return message;
  const std::optional<std::string> ascii = platform::url::domainToAscii(typed);
  // An empty search text would match at every position, and the loop below would never end.
  if (!ascii || ascii->empty()) return message;
  for (std::size_t at = message.find(*ascii); at != std::string::npos;
       at = message.find(*ascii, at + typed.size())) {
    message.replace(at, ascii->size(), typed);
  }
  return message;
}

std::optional<std::string> redirectRefusal(const std::string& from, const std::string& to,
                                           bool withBody) {
  const std::optional<Origin> source = originOf(from);
  const std::optional<Origin> target = originOf(to);
  if (!source || !target) return std::nullopt;  // the hop itself then fails
  if (source->scheme == "https" && target->scheme == "http") {
    return "refused a redirect from https to http (" + target->host + ":" + target->port + ")";
  }
  // Origins compare by scheme, host and port, so even http to https on the same host is refused
  // when a body goes along; without one it passes.
  if (withBody && source != target) {
    return "refused a redirect to another origin (" + target->host + ":" + target->port +
           "): the request's body is not sent there";
  }
  return std::nullopt;
}

Result<std::string> resolveReference(const std::string& base, std::string_view reference) {
  const UrlHandle handle = PLATFORM_TRY(parse(base));
  if (reference.find('\0') != std::string::npos) return fail("URL contains a NUL byte");
  const std::string text = PLATFORM_TRY(asciiHost(std::string(reference)));
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kLocationFlags);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  auto resolved = part(handle.get(), CURLUPART_URL);
  if (!resolved) return fail("cannot form the redirect URL");
  return *resolved;
}

std::optional<Origin> originOf(const std::string& url) {
  auto handle = parse(url);
  if (!handle) return std::nullopt;
  auto scheme = part(handle->get(), CURLUPART_SCHEME);
  auto host = part(handle->get(), CURLUPART_HOST);
  auto port = part(handle->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{text::toLower(*scheme), text::toLower(*host), *port};
}

}  // namespace platform::http::detail

namespace platform::http {

std::optional<std::string> hostAndPort(const std::string& url) {
  const std::optional<detail::Origin> origin = detail::originOf(url);
  const std::optional<detail::HostSpan> span = detail::hostSpan(url);
  if (!origin || !span) return std::nullopt;
  return url.substr(span->start, span->size) + ":" + origin->port;
}

}  // namespace platform::http
