#pragma once

// The little HTTP/1.1 the benchmark server needs: one request per connection,
// a head, a body of known length that is counted and dropped, one response.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

// Owns a socket or file descriptor and closes it once.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct RequestHead {
  std::string method;
  std::string target;
  std::uint64_t contentLength = 0;
  bool chunked = false;
  bool expectsContinue = false;
  // Body bytes that arrived in the same reads as the head.
  std::uint64_t bodyBytesAlreadyRead = 0;
};

// Reads up to the empty line that ends the head; nothing when the peer closes
// first or the head is malformed.
std::optional<RequestHead> readHead(int fd);

// Reads and discards `length` bytes; the number actually received, which is
// smaller only when the peer closed early.
std::uint64_t drainBody(int fd, std::uint64_t length);

bool writeAll(int fd, std::string_view data);

// Writes a complete response with Content-Length; the connection closes after it.
bool writeResponse(int fd, int status, std::string_view reason, std::string_view body);
// The same with its own header lines in place of the JSON Content-Type, each
// ending with "\r\n".
bool writeResponse(int fd, int status, std::string_view reason, std::string_view body,
                   std::string_view headerLines);

}  // namespace bench
