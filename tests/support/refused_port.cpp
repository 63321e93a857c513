/*
 * Binds a loopback port picked by the system and keeps the socket without calling listen(), so
 * connection attempts are turned down by the TCP stack.
 */
#include "support/refused_port.hpp"

#include <stdexcept>

namespace testsupport {

using loopback::closeSocket;
using loopback::kNoSocket;

RefusedPort::RefusedPort() : socket_(loopback::newTcpSocket()) {
  sockaddr_in address = loopback::loopbackAddress();
  socklen_t length = sizeof(address);
  if (socket_ == kNoSocket ||
      ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // A constructor that throws gets no destructor call, so the socket has to be closed here.
    if (socket_ != kNoSocket) closeSocket(socket_);
    throw std::runtime_error("cannot bind a loopback port");
  }
  port_ = ntohs(address.sin_port);
}

RefusedPort::~RefusedPort() { closeSocket(socket_); }

std::string RefusedPort::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace testsupport
