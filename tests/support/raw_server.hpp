#pragma once

// A socket-level loopback server for replies that no HTTP library would send
// (broken framing, a connection closed mid-body), and a reader for requests
// as they came off the wire.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http/client.hpp"
#include "support/loopback_socket.hpp"

namespace testsupport {

// Listens on 127.0.0.1, reads each request whole (head and body), records its
// bytes, writes `reply` unchanged and closes the connection; with kHoldOpen it
// then sends nothing more but keeps the connection open until it is destroyed,
// as a stalled server does, and with kTrickle it sends one byte more every
// 100 ms until then, as a server that trickles does.
class RawServer {
 public:
  enum class AfterReply { kClose, kHoldOpen, kTrickle };
  explicit RawServer(std::string reply, AfterReply afterReply = AfterReply::kClose);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(loopback::Socket connection);

  std::string reply_;
  AfterReply afterReply_;
  loopback::Socket listener_ = loopback::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A request as it travelled: request line, header lines in order, body.
struct WireRequest {
  std::string requestLine;
  std::vector<platform::http::Header> headers;
  std::string body;

  std::vector<std::string> values(std::string_view name) const;  // any letter case
};

WireRequest parseWire(const std::string& raw);

}  // namespace testsupport
