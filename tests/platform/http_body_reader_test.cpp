// The reader that hands a body of several pieces to libcurl: reads in any
// buffer size and seeks that land anywhere, piece boundaries included.

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/http/body_reader.hpp"

namespace {

using platform::http::detail::BodyReader;

// Everything left to read, in reads of at most `capacity` bytes.
std::string readRest(BodyReader& reader, size_t capacity) {
  std::string buffer(capacity, '\0');
  std::string rest;
  for (;;) {
    const size_t n = BodyReader::onRead(buffer.data(), 1, capacity, &reader);
    if (n == 0) return rest;
    EXPECT_LE(n, capacity);
    rest.append(buffer, 0, n);
  }
}

const std::vector<platform::Bytes> kPieces = {"abc", "d", "", "efghij", std::string("k\0l", 3)};
const std::string kWhole = std::string("abcdefghijk\0l", 13);

TEST(HttpBodyReader, ReadsThePiecesInOrderInAnyBufferSize) {
  for (const size_t capacity : {1, 2, 3, 4, 7, 13, 64}) {
    BodyReader reader(kPieces);
    EXPECT_EQ(readRest(reader, capacity), kWhole) << capacity;
  }
  const std::vector<platform::Bytes> none;
  BodyReader empty(none);
  EXPECT_EQ(readRest(empty, 8), "");
}

TEST(HttpBodyReader, SeeksToAnyOffsetOfTheBodyAndNoFurther) {
  BodyReader reader(kPieces);
  for (size_t offset = 0; offset <= kWhole.size(); ++offset) {
    SCOPED_TRACE(offset);
    (void)readRest(reader, 5);  // from the end, as after a whole upload
    ASSERT_EQ(BodyReader::onSeek(&reader, static_cast<curl_off_t>(offset), SEEK_SET),
              CURL_SEEKFUNC_OK);
    EXPECT_EQ(readRest(reader, 5), kWhole.substr(offset));
  }
  EXPECT_EQ(BodyReader::onSeek(&reader, 14, SEEK_SET), CURL_SEEKFUNC_FAIL);
  EXPECT_EQ(BodyReader::onSeek(&reader, -1, SEEK_SET), CURL_SEEKFUNC_FAIL);
  EXPECT_EQ(BodyReader::onSeek(&reader, 0, SEEK_CUR), CURL_SEEKFUNC_CANTSEEK);
}

}  // namespace
