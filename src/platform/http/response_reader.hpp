#pragma once

// Collects what libcurl hands over during one exchange: the status and header
// lines of the final response, and its body.

#include <cstddef>
#include <string_view>

#include "platform/http/client.hpp"

namespace platform::http::detail {

class ResponseReader {
 public:
  // libcurl callbacks; `self` is the ResponseReader.
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onBody(char* data, size_t size, size_t count, void* self);

  // True once the header block of a final (non-1xx) response has ended: from
  // then on a failure is one of reading the body, not of sending.
  bool headersComplete() const { return complete_; }
  bool outOfMemory() const { return outOfMemory_; }
  int status() const { return response_.status; }
  Response& response() { return response_; }

 private:
  void takeHeaderLine(std::string_view line);
  void startResponse(std::string_view statusLine);
  void endHeaders();

  Response response_;
  bool complete_ = false;
  bool outOfMemory_ = false;
};

}  // namespace platform::http::detail
