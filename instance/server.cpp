#include "instance/server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "instance/api/responses.hpp"
#include "instance/http/request_target.hpp"
#include "instance/store/sha256.hpp"

namespace zolvi::instance {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The methods the API has endpoints for; any other is a request it cannot
// take (HEAD is answered as GET).
bool knownMethod(std::string_view method) {
  constexpr std::array<std::string_view, 7> kKnown = {"GET",   "HEAD",   "POST",   "PUT",
                                                      "PATCH", "DELETE", "OPTIONS"};
  return std::find(kKnown.begin(), kKnown.end(), method) != kKnown.end();
}

constexpr std::string_view kHealthPath = "/healthz";

// GET or HEAD of the health path without a body: the one request answered
// without a key. Any other request there needs the key like every other.
bool isHealthCheck(const RequestHead& head) {
  return (head.method == "GET" || head.method == "HEAD") && head.framing == BodyFraming::kNone &&
         pathOf(head.target) == kHealthPath;
}

}  // namespace

InstanceServer::InstanceServer(Store& store, AccessLog& log, ServerSettings settings,
                               Listener::Clock clock)
    : store_(store),
      api_(store, log, settings.target),
      log_(log),
      settings_(std::move(settings)),
      listener_(
          ListenerSettings{.headerTimeout = settings_.headerTimeout,
                           .maxBodyBytes = settings_.maxBodyBytes,
                           .maxHeldBodyBytes = settings_.maxHeldBodyBytes,
                           .maxHeldAnswerBytes = settings_.maxHeldAnswerBytes},
          [this](ApiRequest request) { return answer(std::move(request)); },
          [this](const Refusal& refusal, std::chrono::milliseconds elapsed) {
            return refuse(refusal, elapsed);
          },
          [this](const RequestHead& head) { return screen(head); }, std::move(clock)) {}

// Exactly one apiKey field, with the right value (the key or the previous
// one, both compared whichever matches); nothing of the body has been read
// yet.
std::optional<Refusal> InstanceServer::screen(const RequestHead& head) const {
  if (isHealthCheck(head)) return std::nullopt;
  const auto keys = head.values("apiKey");
  if (keys.size() == 1) {
    const bool current = constantTimeEquals(keys.front(), settings_.key);
    const bool previous =
        !settings_.previousKey.empty() && constantTimeEquals(keys.front(), settings_.previousKey);
    if (current || previous) return std::nullopt;
  }
  return Refusal{401, "missing or wrong API key", head.method, head.target};
}

ApiResponse InstanceServer::health() {
  if (settings_.ready) {
    if (settings_.ready()) return jsonResponse(200, {{"status", "ok"}});
    return jsonResponse(503, {{"status", "starting"},
                              {"error", "the functions folder is not in line with the store yet"}});
  }
  // An instance whose store does not answer fails every request but this
  // one: it says so, so that a balancer sends the requests to another.
  if (!store_.ping()) {
    return jsonResponse(
        503, {{"status", "unavailable"}, {"error", "the instance could not access its storage"}});
  }
  return jsonResponse(200, {{"status", "ok"}});
}

// The listener let only requests with the right key and a body within the
// limit through. Runs on a worker, from the head's arrival to the log line.
ApiResponse InstanceServer::answer(ApiRequest request) {
  const auto started = SteadyClock::now();
  const std::string method = request.head.method;
  const std::string target = request.head.target;
  ApiResponse response;
  if (!knownMethod(method)) {
    response = errorResponse(400, "bad request");
  } else if (isHealthCheck(request.head)) {
    response = health();
  } else {
    // Nothing below throws on purpose; running out of memory still may.
    try {
      response = api_.handle(std::move(request));
    } catch (const std::exception& error) {
      log_.problem(std::string("request failed with an exception: ") + error.what());
      response = errorResponse(500, "internal error");
    }
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
  log_.request(method, target, response.status, elapsed.count());
  return response;
}

ApiResponse InstanceServer::refuse(const Refusal& refusal, std::chrono::milliseconds elapsed) {
  log_.request(refusal.method, refusal.target, refusal.status, elapsed.count());
  return errorResponse(refusal.status, refusal.reason);
}

platform::Result<int> InstanceServer::bind(int port) {
  return listener_.bind(settings_.listenAddress, port);
}

bool InstanceServer::run() { return listener_.run(); }

void InstanceServer::stop() { listener_.stop(); }

}  // namespace zolvi::instance
