/*
 * Gives each connection the same canned reply over bare sockets, from a thread that the
 * constructor starts and the destructor joins. serve() takes one connection at a time, and
 * answer() reads until bodyComplete() is satisfied, records the bytes under mutex_, sends reply_
 * and then acts on afterReply_. stopping_ ends both the accept loop and the waits after a reply.
 * parseWire() splits raw bytes into a request, for the framing check here as well as for callers.
 */
#include "support/raw_server.hpp"

#include <chrono>
#include <stdexcept>

#include "platform/text/ascii.hpp"

namespace testsupport {
namespace {

using loopback::closeSocket;
using loopback::kNoSocket;
using loopback::Socket;
using platform::text::equalsIgnoreCase;

// Port 0 lets the system choose; the number it chose is written to `port`. Failure throws, so a
// RawServer without a listening socket never comes to exist.
Socket listenOnLoopback(int& port) {
  const Socket listener = loopback::newTcpSocket();
  if (listener == kNoSocket) throw std::runtime_error("socket failed");
  sockaddr_in address = loopback::loopbackAddress();
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closeSocket(listener);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return listener;
}

// False means that no more will come, be it an orderly close or an error.
bool readMore(Socket connection, std::string& data) {
  char buffer[64 * 1024];
  const auto got = ::recv(connection, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  data.append(buffer, static_cast<size_t>(got));
  return true;
}

// Bytes of the body that follow a head, judged from its framing headers.
bool bodyComplete(const std::string& data, size_t headEnd) {
  const WireRequest head = parseWire(data.substr(0, headEnd));
  const auto chunked = head.values("Transfer-Encoding");
  // The search starts two bytes early because an empty chunked body puts "0\r\n\r\n" right behind
  // the head: with headEnd 40 the match begins at 38, on the head's own last line break.
  if (!chunked.empty()) return data.find("\r\n0\r\n\r\n", headEnd - 2) != std::string::npos;
  const auto length = head.values("Content-Length");
  const size_t expected = length.empty() ? 0 : std::stoul(length.front());
  // A head of 60 bytes with Content-Length 5 is complete at 65. headEnd never exceeds the size, so
  // the subtraction cannot wrap.
  return data.size() - headEnd >= expected;
}

}  // namespace

RawServer::RawServer(std::string reply, AfterReply afterReply)
    : reply_(std::move(reply)), afterReply_(afterReply) {
  // Listening comes before the thread: clients may connect once the constructor returns, and the
  // system queues them until accept runs.
  listener_ = listenOnLoopback(port_);
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  // Set before the accept is woken, or serve() would go back to waiting and join() would hang.
  stopping_ = true;
#ifdef _WIN32
  closeSocket(listener_);  // Winsock's shutdown does not wake a blocking accept
  thread_.join();
#else
  ::shutdown(listener_, loopback::kShutBoth);  // wakes the blocking accept
  // Joined before the close, so that the descriptor's number cannot be reused while serve() still
  // works with it.
  thread_.join();
  closeSocket(listener_);
#endif
}

std::string RawServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawServer::serve() {
  while (!stopping_) {
    const Socket connection = ::accept(listener_, nullptr, nullptr);
    // Also the way out at destruction: the failed accept leads back to the test of stopping_.
    if (connection == kNoSocket) continue;
    answer(connection);
    closeSocket(connection);
  }
}

void RawServer::answer(Socket connection) {
  std::string data;
  size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos || !bodyComplete(data, headEnd)) {
    // A client that stops early still gets its partial request recorded and answered.
    if (!readMore(connection, data)) break;
    if (headEnd == std::string::npos) {
      // Searched from the start each time, as the blank line may arrive split over two reads.
      const size_t blank = data.find("\r\n\r\n");
      if (blank != std::string::npos) headEnd = blank + 4;
    }
  }
  // A connection opened and closed without a byte is no request.
  if (data.empty()) return;
  {
    // Recorded before the reply goes out, so a client that has its reply finds the request in
    // requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(data);
  }
  // send may take only part of the bytes; the loop goes on from where it stopped.
  for (size_t sent = 0; sent < reply_.size();) {
    const auto wrote = ::send(connection, reply_.data() + sent,
                              static_cast<int>(reply_.size() - sent), loopback::kSendFlags);
    if (wrote <= 0) return;
    sent += static_cast<size_t>(wrote);
  }
  if (afterReply_ == AfterReply::kHoldOpen) {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  while (afterReply_ == AfterReply::kTrickle && !stopping_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::send(connection, "x", 1, loopback::kSendFlags) != 1) break;
  }
  ::shutdown(connection, loopback::kShutWrite);
}

std::vector<std::string> WireRequest::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& header : headers) {
    if (equalsIgnoreCase(header.name, name)) found.push_back(header.value);
  }
  return found;
}

WireRequest parseWire(const std::string& raw) {
  WireRequest request;
  const size_t headEnd = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, headEnd);
  // Without a blank line everything counts as head and the body is empty.
  request.body = headEnd == std::string::npos ? "" : raw.substr(headEnd + 4);
  size_t start = 0;
  // In "GET / HTTP/1.1\r\nHost: a" the first line ends at 14 and the next starts at 16. The last
  // ends at 23, the head's size, which moves start to 25 and ends the loop.
  for (bool first = true; start <= head.size(); first = false) {
    size_t end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(start, end - start);
    start = end + 2;
    if (first) {
      request.requestLine = line;
      continue;
    }
    // A line without a colon is kept as a name with an empty value.
    const size_t colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers.push_back({line.substr(0, colon), value});
  }
  return request;
}

}  // namespace testsupport
