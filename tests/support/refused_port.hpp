#pragma once

// A loopback port on which every connection is refused for as long as the
// value lives: bound, so that no other server can take it meanwhile, but
// never listening.

#include <string>

#include "support/loopback_socket.hpp"

namespace testsupport {

class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

 private:
  loopback::Socket socket_ = loopback::kNoSocket;
  int port_ = 0;
};

}  // namespace testsupport
