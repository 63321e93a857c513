#include "platform/url/url_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
