#pragma once

// Collects what libcurl hands over during one exchange: the status and header
// lines of the final response, and its body, gzip decoded on the way in when
// asked to. Both the body as received and the decoded body are bounded.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/http/content_decoder.hpp"

namespace platform::http::detail {

class ResponseReader {
 public:
  // `decodesGzip`: a final response whose Content-Encoding is gzip has its
  // body decoded as it arrives.
  ResponseReader(std::size_t maxBodySize, bool decodesGzip);

  // libcurl callbacks; `self` is the ResponseReader.
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onBody(char* data, size_t size, size_t count, void* self);

  // True once the header block of a final (non-1xx) response has ended: from
  // then on a failure is one of reading the body, not of sending.
  bool headersComplete() const { return complete_; }
  bool outOfMemory() const { return outOfMemory_; }
  // Why the body callback stopped the transfer: the body passed the bound or
  // did not decode.
  const std::optional<Error>& bodyError() const { return bodyError_; }
  // True when the body is the decoded form of a gzip body.
  bool decoded() const { return decoder_ != nullptr; }
  // The end of the body: a gzip body must have ended completely.
  Result<void> finish();
  int status() const { return response_.status; }
  Response& response() { return response_; }

 private:
  void takeHeaderLine(std::string_view line);
  void startResponse(std::string_view statusLine);
  void endHeaders();
  bool takeBody(std::string_view data);

  std::size_t maxBodySize_;
  bool decodesGzip_;
  Response response_;
  std::size_t received_ = 0;  // bytes of the body as they came off the wire
  std::unique_ptr<ContentDecoder> decoder_;
  bool complete_ = false;
  bool outOfMemory_ = false;
  std::optional<Error> bodyError_;
};

}  // namespace platform::http::detail
