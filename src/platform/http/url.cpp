#include "platform/http/url.hpp"

#include <curl/curl.h>

#include "platform/http/curl_handles.hpp"
#include "platform/text/ascii.hpp"

namespace platform::http::detail {
namespace {

// A Location header may carry blanks or raw bytes that a browser would
// accept; they are percent-encoded instead of failing the redirect.
constexpr unsigned kLocationFlags = CURLU_URLENCODE | CURLU_ALLOW_SPACE;

Result<UrlHandle> parse(const std::string& url) {
  if (url.find('\0') != std::string::npos) return fail("URL contains a NUL byte");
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

}  // namespace

Result<void> validateUrl(const std::string& url) {
  PLATFORM_TRY(parse(url));
  return {};
}

Result<std::string> resolveReference(const std::string& base, std::string_view reference) {
  const UrlHandle handle = PLATFORM_TRY(parse(base));
  const std::string text(reference);
  if (text.find('\0') != std::string::npos) return fail("URL contains a NUL byte");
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
