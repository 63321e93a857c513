#pragma once

// A plain TCP connection to 127.0.0.1, for tests that choose the exact bytes
// a client sends, and their pace, and see the exact bytes it gets back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace zolvi::instance::testkit {

class RawConnection {
 public:
  struct Received {
    std::string bytes;
    bool closed = false;  // the server closed the connection (else the guard ran out)
  };

  // From `from`, a loopback address (127.0.0.1 unless told).
  explicit RawConnection(int port, std::uint32_t from = INADDR_LOOPBACK)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(from);
    if (from != INADDR_LOOPBACK &&
        ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      fd_.reset();
      return;
    }
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      fd_.reset();
    }
  }

  bool connected() const { return fd_.get() >= 0; }

  // False once the server no longer takes bytes.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Whether any answer byte (or the end, a reset too) has arrived, without
  // waiting. A server that closes a connection whose bytes it has not read
  // resets it.
  bool answered() const {
    char byte;
    if (::recv(fd_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }

  // What the next read brings once anything arrived (empty at the end or
  // when `guard` ran out).
  std::string readSome(std::chrono::milliseconds guard = std::chrono::seconds(10)) {
    pollfd watched{fd_.get(), POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(guard.count())) <= 0) return {};
    char buffer[4096];
    const auto got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

  // Reads until the server closes the connection or `guard` runs out.
  Received readToEnd(std::chrono::milliseconds guard = std::chrono::seconds(10)) {
    Received received;
    const auto until = std::chrono::steady_clock::now() + guard;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd watched{fd_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
        return received;
      }
      char buffer[4096];
      const auto got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
      if (got <= 0) {
        received.closed = true;
        return received;
      }
      received.bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  platform::UniqueFd fd_;
};

}  // namespace zolvi::instance::testkit
