#pragma once

// Collects what libcurl hands over during one exchange: the status and header
// lines of the final response, and its body, decoded on the way in when asked
// to. Both the body as received and the decoded body are bounded.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/http/content_decoder.hpp"

namespace platform::http::detail {

// Which bodies a ResponseReader decodes as they arrive.
enum class BodyDecoding {
  kNone,
  // The client offered gzip itself: a final response of any status whose
  // Content-Encoding is gzip (or x-gzip).
  kOfferedGzip,
  // The request asked for it: a final response of status 200 whose
  // Content-Encoding makeDecoder undoes. A failure to decode keeps the
  // decoder's kind, and an empty body is no such stream either.
  kOkBody,
};

class ResponseReader {
 public:
  ResponseReader(std::size_t maxBodySize, BodyDecoding decoding);

  // libcurl callbacks; `self` is the ResponseReader.
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onBody(char* data, size_t size, size_t count, void* self);

  // True once the header block of a final (non-1xx) response has ended: from
  // then on a failure is one of reading the body, not of sending.
  bool headersComplete() const { return complete_; }
  bool outOfMemory() const { return outOfMemory_; }
  // Why the body callback stopped the transfer: the body as received passed
  // the bound (kind kRead) or did not decode (the decoder's kind).
  const std::optional<Error>& bodyError() const { return bodyError_; }
  // True when the body is the decoded form of a coded body.
  bool decoded() const { return decoder_ != nullptr; }
  // True when a body that does not decode is reported with the decoder's
  // kind rather than as a read failure.
  bool keepsDecodeKinds() const { return decoding_ == BodyDecoding::kOkBody; }
  // The end of the body: a decoded body must have ended completely.
  Result<void> finish();
  int status() const { return response_.status; }
  Response& response() { return response_; }

 private:
  void takeHeaderLine(std::string_view line);
  void startResponse(std::string_view statusLine);
  void endHeaders();
  std::unique_ptr<ContentDecoder> decoderFor(const Response& response) const;
  bool takeBody(std::string_view data);

  std::size_t maxBodySize_;
  BodyDecoding decoding_;
  Response response_;
  std::size_t received_ = 0;  // bytes of the body as they came off the wire
  std::unique_ptr<ContentDecoder> decoder_;
  bool complete_ = false;
  bool outOfMemory_ = false;
  std::optional<Error> bodyError_;
};

}  // namespace platform::http::detail
