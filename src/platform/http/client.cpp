#include "platform/http/client.hpp"

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <utility>

#include "platform/http/curl_handles.hpp"
#include "platform/http/transfer.hpp"
#include "platform/http/url.hpp"

namespace platform::http {
namespace {

using detail::sendFailure;

constexpr int kMaxRedirects = 10;

// The target of a redirect to follow; none for any other response, and for a
// 3xx without a Location, which is handed back as it is.
std::optional<std::string> redirectTarget(const Response& response) {
  switch (response.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      break;
    default:
      return std::nullopt;
  }
  std::string location = response.header("Location");
  if (location.empty()) return std::nullopt;
  return location;
}

// 303 asks for the result with a GET without body (a HEAD stays a HEAD);
// 301, 302, 307 and 308 repeat method and body. Turning a DELETE or a POST
// into a GET on a 301 or 302 would report the answer to a GET as the outcome
// of a write that never happened. Credentials stay behind for good once a hop
// leaves the first URL's origin.
detail::Hop nextHop(const detail::Hop& hop, int status, std::string url,
                    const std::optional<detail::Origin>& origin) {
  detail::Hop next = hop;
  if (status == 303) {
    if (hop.method != "GET" && hop.method != "HEAD") next.method = "GET";
    next.sendBody = false;
  }
  const bool sameOrigin = origin.has_value() && detail::originOf(url) == origin;
  next.dropCredentials = hop.dropCredentials || !sameOrigin;
  next.url = std::move(url);
  return next;
}

// Whether the hop sends a body of the request's: not once a 303 dropped it,
// nor for a request without one.
bool carriesBody(const Request& request, const detail::Hop& hop) {
  return hop.sendBody && request.bodySize() > 0;
}

}  // namespace

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Client::Client() : Client(ClientSettings{}) {}

Client::Client(ClientSettings settings) : settings_(std::move(settings)) { globalInit(); }

Result<Response> Client::send(const Request& request) const {
  if (auto valid = detail::checkHeaders(request.headers()); !valid) {
    return sendFailure(valid.error().message);
  }
  detail::EasyHandle easy(curl_easy_init());
  if (!easy) return sendFailure("failed to start a transfer");
  // The request keeps its URL as typed; libcurl gets the host in ASCII form.
  auto url = detail::asciiHost(request.url());
  if (!url) return sendFailure(wrapError("invalid URL", url.error()).message);
  const std::optional<detail::Origin> origin = detail::originOf(*url);
  detail::Hop hop{request.method(), std::move(*url)};
  for (int redirects = 0;; ++redirects) {
    auto response = detail::exchange(easy.get(), request, hop, settings_);
    if (!response) {
      // libcurl names the host it was given; the user knows the one typed.
      response.error().message =
          detail::withTypedHost(std::move(response.error().message), request.url());
      return response;
    }
    std::optional<std::string> location = redirectTarget(*response);
    if (!location) return response;
    if (redirects == kMaxRedirects) {
      return sendFailure("stopped after " + std::to_string(kMaxRedirects) + " redirects");
    }
    auto target = detail::resolveReference(hop.url, *location);
    if (!target) return sendFailure(wrapError("invalid redirect location", target.error()).message);
    detail::Hop next = nextHop(hop, response->status, std::move(*target), origin);
    if (auto refusal = detail::redirectRefusal(hop.url, next.url, carriesBody(request, next))) {
      return sendFailure(std::move(*refusal));
    }
    hop = std::move(next);
  }
}

}  // namespace platform::http
