/*
 * Matches a request's path to an endpoint, picks the handler by method, and shapes the answers for
 * failures behind it. The path is settled first, so an unknown one gets 404 whatever the method,
 * while a known path with an unsupported method gets 405 and an Allow header. The failure helpers
 * write the underlying message to the log and send the client a more general sentence, so the
 * details of an error stay on the server.
 */
#include "instance/api/api.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace zolvi::instance {
namespace {

enum class Endpoint { kFunctions, kFunction, kFunctionBody, kSecrets };

struct Route {
  Endpoint endpoint;
  std::string slug;
};

// The segments of kApiPrefix.
constexpr std::array<std::string_view, 5> kPrefixSegments = {"api", "edge-api", "v1", "projects",
                                                             "default"};

std::optional<Route> matchRoute(const std::vector<std::string>& path) {
  // The size test runs first: it keeps std::equal within the path and guarantees that rest[0]
  // exists below. A path of exactly the five prefix segments has nothing after them and yields no
  // route.
  if (path.size() <= kPrefixSegments.size() ||
      !std::equal(kPrefixSegments.begin(), kPrefixSegments.end(), path.begin())) {
    return std::nullopt;
  }
  const std::span<const std::string> rest(path.begin() + kPrefixSegments.size(), path.end());
  if (rest[0] == "secrets" && rest.size() == 1) return Route{Endpoint::kSecrets, {}};
  if (rest[0] != "functions") return std::nullopt;
  switch (rest.size()) {
    case 1:
      return Route{Endpoint::kFunctions, {}};
    case 2:
      return Route{Endpoint::kFunction, rest[1]};
    case 3:
      if (rest[2] == "body") return Route{Endpoint::kFunctionBody, rest[1]};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// "functions/deploy" is both the deploy endpoint (POST) and the function whose
// slug is "deploy" (DELETE).
std::string allowedMethods(const Route& route) {
  // This list repeats by hand what the switch in handle accepts, so a method added there has to be
  // added here too, or the Allow header goes stale.
  switch (route.endpoint) {
    case Endpoint::kFunctions:
    case Endpoint::kFunctionBody:
      return "GET, HEAD";
    case Endpoint::kFunction:
      return route.slug == "deploy" ? "POST, DELETE" : "DELETE";
    case Endpoint::kSecrets:
      return "GET, HEAD, POST, DELETE";
  }
  return "";
}

}  // namespace

ApiResponse Api::handle(ApiRequest request) {
  const auto route = matchRoute(request.path());
  if (!route) return errorResponse(404, "no such endpoint");
  // HEAD runs the GET handler, so both get the same status and headers from here.
  const std::string method = request.head.method == "HEAD" ? "GET" : request.head.method;
  switch (route->endpoint) {
    case Endpoint::kFunctions:
      if (method == "GET") return listFunctions();
      break;
    case Endpoint::kFunction:
      if (method == "DELETE") return deleteFunction(route->slug);
      // For any slug but "deploy", a POST leaves the switch here and ends in the 405 below, whose
      // Allow header then names DELETE alone.
      if (method == "POST" && route->slug == "deploy") return deployFunction(request);
      break;
    case Endpoint::kFunctionBody:
      if (method == "GET") return functionBody(route->slug, request.fieldList("Accept-Encoding"));
      break;
    case Endpoint::kSecrets:
      if (method == "GET") return listSecrets();
      if (method == "POST") return putSecrets(request.body.take());
      if (method == "DELETE") return deleteSecrets(request.body.take());
      break;
  }
  auto response = errorResponse(405, "method " + method + " is not allowed on this endpoint");
  response.headers.emplace_back("Allow", allowedMethods(*route));
  return response;
}

ApiResponse Api::storageFailure(const platform::Error& error) {
  log_.problem(error.message);
  return errorResponse(500, "the instance could not access its storage");
}

// The change is kept: the folder follows at the next pass.
ApiResponse Api::folderBehind(const platform::Error& error) {
  log_.problem("functions folder: " + error.message);
  return errorResponse(500,
                       "the change is stored, but the instance could not write the functions "
                       "folder yet; it follows within --resync-seconds");
}

ApiResponse Api::targetFailure(const platform::Error& error, const std::string& what) {
  log_.problem(error.message);
  return errorResponse(500, "the instance could not write " + what);
}

}  // namespace zolvi::instance
