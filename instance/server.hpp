#pragma once

// The HTTP side of the instance on cpp-httplib: every request is checked for
// the API key, its body read within the size limit (a multipart form through
// httplib's parser), answered by the Api and logged.

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "instance/access_log.hpp"
#include "instance/api.hpp"
#include "instance/store.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

inline constexpr char kLoopbackHost[] = "127.0.0.1";

struct ServerSettings {
  std::string key;           // the only accepted apiKey header value
  std::size_t maxBodyBytes;  // larger bodies are answered with 413
};

class InstanceServer {
 public:
  InstanceServer(Store& store, AccessLog& log, ServerSettings settings);
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Binds to 127.0.0.1 on `port` (0: any free port) and returns the port.
  platform::Result<int> bind(int port);
  // Serves until stop(); requests in progress are finished before it returns.
  // False when the server could not run.
  bool run();
  // Safe from any thread, also before or while run() starts.
  void stop();

 private:
  struct Body;
  void handle(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader* reader);
  Body readBody(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader& reader, bool keep, ApiRequest& into) const;
  bool keyMatches(const httplib::Request& request) const;
  void installHandlers();

  httplib::Server server_;
  Api api_;
  AccessLog& log_;
  ServerSettings settings_;
  std::atomic<bool> runStarted_ = false;
  std::atomic<bool> runFinished_ = false;
  std::atomic<bool> stopRequested_ = false;
};

}  // namespace zolvi::instance
