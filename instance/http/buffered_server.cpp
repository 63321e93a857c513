/*
 * Runs httplib's request handling over memory instead of a connection. answer() wraps an arrived
 * request in a stream that serves its head and then its body, lets httplib route and handle it,
 * and takes the collected output. closingAnswer() builds a complete answer without httplib.
 */
#include "instance/http/buffered_server.hpp"

#include <sys/socket.h>

#include <algorithm>

namespace zolvi::instance {
namespace {

// Reads the request from memory and collects what httplib writes.
class BufferStream final : public httplib::Stream {
 public:
  explicit BufferStream(ArrivedRequest request) : request_(std::move(request)) {}

  bool is_readable() const override {
    return headRead_ < request_.head.size() || !request_.body.empty();
  }
  bool is_writable() const override { return true; }
  // One call can cross from head to body: with 10 head bytes left and room for 16, it copies 10
  // and asks the body for up to 6. Once the head is used up, count is 0 and the body alone is
  // read.
  ssize_t read(char* ptr, size_t size) override {
    const auto count = std::min(size, request_.head.size() - headRead_);
    std::copy_n(request_.head.data() + headRead_, count, ptr);
    headRead_ += count;
    return static_cast<ssize_t>(count + request_.body.read(ptr + count, size - count));
  }
  ssize_t write(const char* ptr, size_t size) override {
    output_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  // There is no connection behind the stream, so handlers see an empty address and port 0.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

  // Moves the output away, so it is meant to be called once, after httplib has finished.
  std::string takeOutput() { return std::move(output_); }

 private:
  ArrivedRequest request_;
  std::size_t headRead_ = 0;
  std::string output_;
};

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

}  // namespace

BufferedServer::BufferedServer() : standIn_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  // Lends the descriptor to httplib's field; standIn_ remains its owner.
  svr_sock_ = standIn_.get();
}

std::string BufferedServer::answer(ArrivedRequest request) {
  BufferStream stream(std::move(request));
  bool closed = false;
  // Closing is requested because the stream holds a single request and ends with it.
  process_request(stream, /*close_connection=*/true, closed, [](httplib::Request&) {});
  return stream.takeOutput();
}

// The length counts bytes, not characters: a body "busy" gives "Content-Length: 4". A status
// without a phrase of its own gets "Error".
std::string closingAnswer(int status, std::string_view contentType, std::string_view body) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " ";
  answer.append(reasonPhrase(status)).append("\r\nConnection: close\r\n");
  answer.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  answer.append("Content-Type: ").append(contentType).append("\r\n\r\n").append(body);
  return answer;
}

}  // namespace zolvi::instance
