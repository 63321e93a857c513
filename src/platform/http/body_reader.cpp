/*
 * Keeps a cursor, a piece index and an offset within that piece, which reading moves forward and
 * seeking sets anew; the static callbacks pass libcurl's calls on to the object behind `self`.
 */
#include "platform/http/body_reader.hpp"

#include <algorithm>
#include <cstdio>

namespace platform::http::detail {

BodyReader::BodyReader(const std::vector<Bytes>& pieces) : pieces_(pieces) {}

size_t BodyReader::onRead(char* buffer, size_t size, size_t count, void* self) {
  return static_cast<BodyReader*>(self)->read(buffer, size * count);
}

int BodyReader::onSeek(void* self, curl_off_t offset, int origin) {
  // Only offsets from the start are supported; CANTSEEK, unlike FAIL, leaves libcurl free to try
  // another way.
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  return static_cast<BodyReader*>(self)->seekTo(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Fills as much of the buffer as the pieces allow, across piece boundaries:
// fewer and larger writes to the socket.
size_t BodyReader::read(char* buffer, size_t capacity) {
  size_t filled = 0;
  while (filled < capacity && piece_ < pieces_.size()) {
    const Bytes& piece = pieces_[piece_];
    const size_t n = std::min(capacity - filled, piece.size() - offset_);
    piece.view().copy(buffer + filled, n, offset_);
    filled += n;
    offset_ += n;
    if (offset_ == piece.size()) {
      ++piece_;
      offset_ = 0;
    }
  }
  return filled;
}

bool BodyReader::seekTo(curl_off_t offset) {
  if (offset < 0) return false;
  auto rest = static_cast<size_t>(offset);
  piece_ = 0;
  // With pieces of 3 and 5 bytes, offset 4 lands on byte 1 of the second, 8 is the end and
  // succeeds, 9 leaves 1 over and fails.
  while (piece_ < pieces_.size() && rest >= pieces_[piece_].size()) {
    rest -= pieces_[piece_].size();
    ++piece_;
  }
  offset_ = rest;
  return piece_ < pieces_.size() || rest == 0;
}

}  // namespace platform::http::detail
