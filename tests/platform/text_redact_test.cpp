#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/text/redact.hpp"
#include "platform/text/redacting_stream.hpp"

namespace platform::text {
namespace {

TEST(Redactor, HidesEverySecretWhereverItStands) {
  const Redactor redact({"s3cret-key", "", "s3cret-key-longer", "key"});
  EXPECT_EQ(redact("no secrets here"), "no secrets here");
  EXPECT_EQ(redact("s3cret-key"), "***");
  EXPECT_EQ(redact("a s3cret-key-longer b s3cret-keys3cret-key c"), "a *** b ****** c");
  EXPECT_EQ(redact(""), "");
  EXPECT_EQ(Redactor({})("anything"), "anything");
  EXPECT_EQ(Redactor({""})("anything"), "anything");
}

// A key shorter than eight characters is left alone: it would eat into words.
TEST(Redactor, ShortKeysAreNotMasked) {
  EXPECT_EQ(Redactor({"1234567"})("id 1234567"), "id 1234567");
  EXPECT_EQ(Redactor({"12345678"})("id 12345678"), "id ***");
}

// An answer may echo the key inside a JSON string, with any of its
// characters escaped.
TEST(Redactor, FindsKeysInTheirJsonEscapedForms) {
  const Redactor redact({"ab/cd\"ef\\gh", "tab\there-key"});
  const std::pair<std::string, std::string> cases[] = {
      {R"(ab/cd"ef\gh)", "***"},
      {R"({"m":"ab\/cd\"ef\\gh"})", R"({"m":"***"})"},
      {R"(ab\u002fcd\u0022ef\u005cgh)", "***"},
      {R"(ab\u002Fcd\u0022ef\u005Cgh)", "***"},
      {R"(\u0061\u0062/cd"ef\\gh!)", "***!"},
      {R"(ab\/cd"ef\gh)", "***"},
      {R"(tab\there-key)", "***"},
      {"tab\there-key", "***"},
      {R"(tab\u0009here-key)", "***"},
      // Near misses stay as they are.
      {R"(ab\\/cd"ef\gh)", R"(ab\\/cd"ef\gh)"},
      {R"(ab\u00zfcd"ef\gh)", R"(ab\u00zfcd"ef\gh)"},
      {R"(ab\u012fcd"ef\gh)", R"(ab\u012fcd"ef\gh)"},
      {R"(ab\u002)", R"(ab\u002)"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(redact(text), shown) << text;
}

TEST(Redactor, HidesThePasswordOfAUrl) {
  const std::pair<std::string, std::string> urls[] = {
      {"https://user:pass@host:8000/x", "https://user:***@host:8000/x"},
      {"http://u:p@ss@host", "http://u:***@host"},
      {"http://user@host", "http://user@host"},
      {"http://host/a:b@c", "http://host/a:b@c"},
      {"http://user:@host", "http://user:@host"},
      {"host:8000", "host:8000"},
  };
  for (const auto& [url, shown] : urls) EXPECT_EQ(maskUrlPassword(url), shown) << url;

  // In a text, a short password counts only between ":" and "@"; a long one
  // everywhere, like a key.
  const Redactor shortOne({}, {"https://user:pass@host"});
  EXPECT_EQ(shortOne("GET https://user:pass@host/x: no password"),
            "GET https://user:***@host/x: no password");
  EXPECT_EQ(shortOne(R"({"url":"https:\/\/user:pass\u0040host"})"),
            R"({"url":"https:\/\/user:***@host"})");
  const Redactor longOne({}, {"https://user:long-password@host", "http://host"});
  EXPECT_EQ(longOne("bad password long-password"), "bad password ***");
}

// Written in pieces, a key is still found whole; the held bytes come out
// with a flush and when the stream gets its own buffer back.
TEST(RedactedStream, MasksAcrossWritesUntilItEnds) {
  std::ostringstream out;
  {
    const RedactedStream masked(out, Redactor({"secret-key"}));
    out << "a sec"
        << "ret-k" << 'e' << "y b\n"
        << std::flush;
    EXPECT_EQ(out.str(), "a *** b\n");
    out << "c secret-key";
  }
  EXPECT_EQ(out.str(), "a *** b\nc ***");
  out << " secret-key";
  EXPECT_EQ(out.str(), "a *** b\nc *** secret-key");

  // One long write is passed on in slices; a key across their border is
  // still found.
  std::ostringstream large;
  const std::string filler(64 * 1024 - 3, 'x');
  {
    const RedactedStream masked(large, Redactor({"secret-key"}));
    large << filler + "secret-key" + filler;
  }
  EXPECT_EQ(large.str(), filler + "***" + filler);
}

}  // namespace
}  // namespace platform::text
