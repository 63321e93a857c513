// The gzip and brotli decoders: whole bodies and the same bodies handed over
// one byte at a time give the same result, and every way a stream can be
// wrong is told apart (no gzip to open, or a stream that cannot be read).

#include <gtest/gtest.h>

#include <optional>

#include "http_test_support.hpp"
#include "platform/http/content_decoder.hpp"

namespace {

using platform::http::decodeBody;
using platform::http::kMaxBodySize;
using platform::http::makeDecoder;
using Kind = platform::ErrorKind;

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct Outcome {
  std::optional<std::string> decoded;  // none: failed
  Kind kind = Kind::kDecode;
  std::string error;
};

Outcome decoded(std::string text) { return Outcome{std::move(text), Kind::kDecode, ""}; }
Outcome failed(Kind kind, std::string error) {
  return Outcome{std::nullopt, kind, std::move(error)};
}

Outcome outcomeOf(platform::Result<std::string> result) {
  if (result) return decoded(std::move(*result));
  return failed(result.error().kind, result.error().message);
}

// The streaming interface fed one byte per call. The decoded output never
// grows past the bound, not even on the way to a failure.
Outcome decodeBytewise(const std::string& coding, const std::string& raw, std::size_t maxSize) {
  auto decoder = makeDecoder(coding, maxSize);
  std::string out;
  for (const char byte : raw) {
    auto step = decoder->decode(std::string_view(&byte, 1), out);
    EXPECT_LE(out.size(), maxSize);
    if (!step) return failed(step.error().kind, step.error().message);
  }
  if (auto end = decoder->finish(); !end) return failed(end.error().kind, end.error().message);
  return decoded(std::move(out));
}

std::string sampleText() {
  std::string text;
  // Each line has at least 26 bytes, so the loop ends within 8,000 rounds and i * 7919 stays below
  // 64 million, well inside an int.
  for (int i = 0; text.size() < 200'000; ++i) {
    text += "export const line" + std::to_string(i) + " = \"" + std::to_string(i * 7919) + "\";\n";
  }
  return text;
}

TEST(HttpContentDecoder, DecodesWholeOrPiecewiseAndTellsOpenFromReadFailures) {
  const std::string text = sampleText();
  const std::string gz = httptest::gzip(text);
  const std::string br = httptest::brotli(text);
  std::string badCrc = gz;
  badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 0x55);
  const std::string zeros(4 * kMiB, '\0');

  struct Case {
    std::string name;
    std::string coding;
    std::string raw;
    std::size_t maxSize;
    Outcome expected;
  };
  const Case cases[] = {
      {"gzip", "gzip", gz, kMaxBodySize, decoded(text)},
      {"gzip of several members", "gzip",
       httptest::gzip("ab") + httptest::gzip("") + httptest::gzip("cd"), kMaxBodySize,
       decoded("abcd")},
      {"br", "br", br, kMaxBodySize, decoded(text)},
      {"coding names in any letter case", "GZIP", gz, kMaxBodySize, decoded(text)},
      {"br in capitals", "Br", br, kMaxBodySize, decoded(text)},
      {"br of an empty text", "br", httptest::brotli(""), kMaxBodySize, decoded("")},
      {"gzip exactly at the bound", "gzip", httptest::gzip(zeros), zeros.size(), decoded(zeros)},
      {"gzip of no bytes", "gzip", "", kMaxBodySize,
       failed(Kind::kOpen, "gzip: unexpected end of input")},
      {"gzip header cut short", "gzip", gz.substr(0, 5), kMaxBodySize,
       failed(Kind::kOpen, "gzip: unexpected end of input")},
      {"no gzip header", "gzip", "not gzip at all", kMaxBodySize,
       failed(Kind::kOpen, "gzip: invalid header")},
      {"gzip cut short", "gzip", gz.substr(0, gz.size() - 4), kMaxBodySize,
       failed(Kind::kDecode, "gzip: unexpected end of input")},
      {"gzip with a wrong checksum", "gzip", badCrc, kMaxBodySize,
       failed(Kind::kDecode, "gzip: incorrect data check")},
      {"gzip followed by other bytes", "gzip", gz + "junk", kMaxBodySize,
       failed(Kind::kDecode, "gzip: trailing data after end of stream")},
      {"br of no bytes", "br", "", kMaxBodySize,
       failed(Kind::kDecode, "brotli: unexpected end of input")},
      {"br cut short", "br", br.substr(0, br.size() / 2), kMaxBodySize,
       failed(Kind::kDecode, "brotli: unexpected end of input")},
      {"br followed by other bytes", "br", br + "x", kMaxBodySize,
       failed(Kind::kDecode, "brotli: trailing data after end of stream")},
      {"no br stream", "br", "\xff\xff\xff\xff not brotli", kMaxBodySize,
       failed(Kind::kDecode, "brotli: invalid data (padding 2)")},
      {"gzip bomb", "gzip", httptest::gzip(zeros), kMiB,
       failed(Kind::kDecode, "decoded response body exceeds the limit of 1 MiB")},
      {"br bomb", "br", httptest::brotli(zeros), kMiB,
       failed(Kind::kDecode, "decoded response body exceeds the limit of 1 MiB")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome whole = outcomeOf(decodeBody(c.coding, c.raw, c.maxSize));
    const Outcome bytewise = decodeBytewise(c.coding, c.raw, c.maxSize);
    for (const Outcome& got : {whole, bytewise}) {
      ASSERT_EQ(got.decoded.has_value(), c.expected.decoded.has_value()) << got.error;
      if (got.decoded) {
        EXPECT_EQ(got.decoded->size(), c.expected.decoded->size());
        EXPECT_TRUE(*got.decoded == *c.expected.decoded);
      } else {
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_EQ(got.error, c.expected.error);
      }
    }
  }
}

TEST(HttpContentDecoder, LeavesEveryOtherCodingAsItIs) {
  const std::string raw = httptest::gzip("bundle");
  // The body is real gzip, so decoding it by mistake would change it. Names must match apart from
  // letter case: no alias such as x-gzip, no list and no leading space is accepted.
  for (const std::string coding : {"", "identity", "x-gzip", "deflate", "br, gzip", " gzip"}) {
    SCOPED_TRACE(coding);
    EXPECT_EQ(makeDecoder(coding), nullptr);
    auto result = decodeBody(coding, raw);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, raw);
  }
}

// The bound is named in the largest unit that states it exactly.
TEST(HttpContentDecoder, SizeLimitErrorNamesTheBoundExactly) {
  // For example, 3 * kMiB / 2 is 1,572,864 bytes: not a whole number of MiB, but exactly 1536 KiB.
  // A bound of 3 is no whole KiB and is given in bytes, and 1 takes the singular.
  const std::pair<std::size_t, std::string> cases[] = {
      {kMaxBodySize, "256 MiB"},
      {3 * kMiB / 2, "1536 KiB"},
      {2048, "2 KiB"},
      {3, "3 bytes"},
      {1, "1 byte"},
  };
  for (const auto& [bound, shown] : cases) {
    EXPECT_EQ(platform::http::detail::sizeLimitError("body", bound).message,
              "body exceeds the limit of " + shown);
  }
}

}  // namespace
