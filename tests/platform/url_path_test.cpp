#include "platform/url/url_path.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "platform/url/punycode.hpp"
#include "support/url_path_cases.hpp"

namespace {

// Where this system's IDNA judges the row's host otherwise than Deno: why.
std::string_view idnaDifference(const testsupport::UrlPathCase& row) {
#ifdef _WIN32
  return row.idnToAsciiDiffers;
#else
  return row.libidn2Differs;
#endif
}

TEST(UrlPath, AnswersWhatDenoAnswersButWhereTheSystemIdnaJudgesOtherwise) {
  for (const testsupport::UrlPathCase& row : testsupport::urlPathCases()) {
    SCOPED_TRACE(std::string(row.input));
    std::optional<std::string> expected;
    if (row.pathname) expected = std::string(*row.pathname);
    if (!idnaDifference(row).empty()) {
      ASSERT_TRUE(row.input.ends_with("/x"));
      expected = row.pathname ? std::nullopt : std::optional<std::string>("/x");
    }
    EXPECT_EQ(platform::url::urlPathname(row.input), expected);
  }
}

// Inputs that could make a parser read past its end or work for long: each
// must end with an answer.
TEST(UrlPath, EndsOnTruncatedAndOversizedInput) {
  const std::string cases[] = {"file://[", "file://[::", "file://[1.",     "file://[::1.2.3.",
                               "file://%", "file://a%4", "file://xn--",    "file://xn--zzzzzzzzzz",
                               "file:",    "http://[:",  "file://1.2.3.4%"};
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    for (std::size_t length = 0; length <= input.size(); ++length) {
      (void)platform::url::urlPathname(input.substr(0, length));
    }
  }
  const std::string longPath = "file://h/" + std::string(1 << 20, 'a');
  EXPECT_EQ(platform::url::urlPathname(longPath), longPath.substr(8));
  const std::string manyDots = "file://h" + std::string(1 << 16, '/') + std::string(1 << 16, '.');
  EXPECT_TRUE(platform::url::urlPathname(manyDots).has_value());
  EXPECT_FALSE(platform::url::urlPathname("file://" + std::string(1 << 16, '1') + "/x"));
  EXPECT_FALSE(platform::url::urlPathname("http://h:" + std::string(1 << 16, '9') + "/x"));
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// An archive may give a specifier of hundreds of MiB: a host of millions of
// labels, a path of millions of segments. What the parser holds for them must
// stay a small multiple of the text, not grow by a few dozen bytes for each
// label or segment. Each input runs in a child whose address space allows
// 64 MiB more than it has (the input is 8 MiB; each label or segment once
// cost over 40 bytes).
bool answersUnderALimit(const std::string& input, const std::string& pathname) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const auto size = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + (64 << 20));
  const rlimit limit{size, size};
  ::setrlimit(RLIMIT_AS, &limit);
  return platform::url::urlPathname(input) == pathname;
}

TEST(UrlPath, MillionsOfLabelsOrSegmentsCostLittleMoreThanTheirText) {
  const auto repeated = [](std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"file://" + repeated("a.", 4 << 20) + "/x", "/x"},
      {"file://" + repeated("0.", 4 << 20) + "a/x", "/x"},
      {"file://" + repeated("/", 8 << 20) + "x", "/x"},
      {"file://h" + repeated("/a", 4 << 20), repeated("/a", 4 << 20)},
  };
  for (const auto& [input, pathname] : cases) {
    SCOPED_TRACE(input.substr(0, 20));
    EXPECT_EXIT(std::_Exit(answersUnderALimit(input, pathname) ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
  }
}
#endif

// Samples of RFC 3492 both ways, and texts that are no Punycode.
TEST(UrlPath, PunycodeOfTheRfcSamples) {
  const std::pair<std::u32string, std::string> samples[] = {
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639"
       U"\u0631\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"-> $1.00 <-", "-> $1.00 <--"},
      {U"m\u00FCnchen", "mnchen-3ya"},
      {U"\U0001F600", "e28h"},
      {U"a", "a-"},
  };
  for (const auto& [decoded, encoded] : samples) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(platform::url::punycodeEncode(decoded), encoded);
    EXPECT_EQ(platform::url::punycodeDecode(encoded), decoded);
  }
  // Not ASCII before the delimiter, a character that is no digit, a number
  // past any code point, a number cut short.
  for (const std::string_view bad : {"\xC3\xBC-tda", "tda!", "99999999999999", "9"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_FALSE(platform::url::punycodeDecode(bad).has_value());
  }
}

}  // namespace
