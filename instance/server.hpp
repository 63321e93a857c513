#pragma once

// The HTTP side of the instance: the Listener takes each request off its
// connection, refusing it as soon as its head shows no right API key; the
// request it read goes to the Api as it is, and the Api's answer back to the
// Listener to write. Every request is logged. The health check alone needs no
// key: it tells nothing but whether the instance is ready.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "instance/api/api.hpp"
#include "instance/http/access_log.hpp"
#include "instance/http/exchange.hpp"
#include "instance/http/listener.hpp"
#include "instance/options.hpp"
#include "instance/store/store.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

inline constexpr char kLoopbackHost[] = "127.0.0.1";

struct ServerSettings {
  std::string key;           // the only accepted apiKey header value
  std::size_t maxBodyBytes;  // larger bodies are answered with 413
  // The whole head of a request must arrive within this time.
  std::chrono::milliseconds headerTimeout = kDefaultHeaderTimeout;
  // Beyond this many bytes held for bodies across all connections, requests
  // are answered with 503.
  std::uint64_t maxHeldBodyBytes = kDefaultMaxHeldBodyBytes;
  // The IPv4 address bound to.
  std::string listenAddress = kLoopbackHost;
  // Where deploys and secret values go besides the database.
  DeployTarget target{};
  // Beyond this many bytes of answers waiting for their readers, answers are
  // replaced by a 503.
  std::uint64_t maxHeldAnswerBytes = kDefaultMaxHeldAnswerBytes;
  // A second accepted apiKey value while a new key reaches every client;
  // empty: none.
  std::string previousKey = {};
  // Whether GET /healthz answers 200 (else 503); empty: ready while the
  // store answers. A follower is ready once its functions folder is whole.
  std::function<bool()> ready = {};
};

class InstanceServer {
 public:
  // The listener measures its deadlines on `clock`.
  InstanceServer(Store& store, AccessLog& log, ServerSettings settings,
                 Listener::Clock clock = std::chrono::steady_clock::now);
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Binds to the listen address on `port` (0: any free port) and returns the port.
  platform::Result<int> bind(int port);
  // Serves until stop(); answers being computed are still sent (for a second
  // at most), requests still arriving are dropped. False when the server
  // could not run.
  bool run();
  // Safe from any thread, also before or while run() starts.
  void stop();

 private:
  ApiResponse answer(ApiRequest request);
  ApiResponse health();
  std::optional<Refusal> screen(const RequestHead& head) const;
  ApiResponse refuse(const Refusal& refusal, std::chrono::milliseconds elapsed);

  Store& store_;
  Api api_;
  AccessLog& log_;
  ServerSettings settings_;
  Listener listener_;
};

}  // namespace zolvi::instance
