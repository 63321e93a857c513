#pragma once

// Feeds a body made of several pieces to libcurl's read callback, so that the
// pieces go on the wire one after another without being joined first.

#include <curl/curl.h>

#include <cstddef>
#include <string>

#include <vector>
#include "platform/bytes.hpp"

namespace platform::http::detail {

class BodyReader {
 public:
  // The pieces must outlive the reader; they are read, never changed.
  explicit BodyReader(const std::vector<Bytes>& pieces);

  // libcurl callbacks; `self` is the BodyReader. A seek lets libcurl start the
  // body again, as it does when it resends a request on a fresh connection.
  static size_t onRead(char* buffer, size_t size, size_t count, void* self);
  static int onSeek(void* self, curl_off_t offset, int origin);

 private:
  size_t read(char* buffer, size_t capacity);
  bool seekTo(curl_off_t offset);

  const std::vector<Bytes>& pieces_;
  size_t piece_ = 0;   // the piece the next byte comes from
  size_t offset_ = 0;  // that byte's place in the piece
};

}  // namespace platform::http::detail
