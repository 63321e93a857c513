/*
 * Checks the multipart body a deploy sends, first as bytes built in memory and then as a server
 * receives it. Most tests build a body, read its boundary back from the content type, join the
 * pieces and compare them with text written out by hand. The JSON test takes the metadata writer
 * alone. The last two go through the deploy client: one sends a built request over a redirect, the
 * other stops at a URL that cannot be parsed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>

#include "client/deploy.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "utils/files.hpp"

namespace zolvi::client {
namespace {

// The boundary differs from body to body, so expected texts are put together around the one read
// here. A wrong prefix is reported but does not end the helper; substr then throws if the content
// type is shorter than the prefix.
std::string boundaryOf(const MultipartBody& body) {
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_TRUE(body.contentType.starts_with(prefix));
  return body.contentType.substr(prefix.size());
}

// The bytes on the wire: the pieces one after another.
std::string joined(const MultipartBody& body) {
  std::string bytes;
  for (const auto& piece : body.pieces) bytes += piece.view();
  return bytes;
}

TEST(BuildMultipartBody, WritesPartsByteForByte) {
  const model::DeployMetadata metadata{"index.ts", "hello", true};
  // The explicit length keeps the leading NUL, at which a plain C string would end. The bytes
  // after it look like the start of a delimiter and must pass through as content, since the
  // boundary does not follow them.
  const std::string binary("\0\r\n--", 5);
  auto body = buildMultipartBody(
      "hello", metadata, {{"index.ts", "export {}\n"}, {"empty.ts", ""}, {"b.bin", binary}});
  ASSERT_TRUE(body);
  const std::string b = boundaryOf(*body);
  // The keys stand in alphabetical order with no blanks between tokens, whatever the order of the
  // initializer above.
  const std::string metadataJson =
      R"({"entrypoint_path":"index.ts","name":"hello","verify_jwt":true})";
  EXPECT_EQ(metadataJson.size(), 63u);
  // The line break before a delimiter belongs to the delimiter, not to the content. So "export
  // {}\n" keeps its own newline and is followed by "\r\n--", and the empty file still has its
  // part: the blank line after its headers, then the next delimiter at once. The closing delimiter
  // has two more dashes and a final line break.
  const std::string expected =
      "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"slug\"\r\n\r\nhello" + "\r\n--" +
      b + "\r\n" + "Content-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadataJson +
      "\r\n--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"index.ts\"; filename=\"index.ts\"\r\n" +
      "Content-Type: application/octet-stream\r\n\r\nexport {}\n" + "\r\n--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"empty.ts\"; filename=\"empty.ts\"\r\n" +
      "Content-Type: application/octet-stream\r\n\r\n" + "\r\n--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"b.bin\"; filename=\"b.bin\"\r\n" +
      "Content-Type: application/octet-stream\r\n\r\n" + binary + "\r\n--" + b + "--\r\n";
  EXPECT_EQ(joined(*body), expected);
}

// The inputs are equal, so a boundary derived from the content would repeat and fail the last
// check. regex_match must cover the whole string, which makes the length exactly 60.
TEST(BuildMultipartBody, BoundaryIsFreshSixtyHexDigits) {
  auto first = buildMultipartBody("s", {}, {});
  auto second = buildMultipartBody("s", {}, {});
  ASSERT_TRUE(first && second);
  const std::regex hex60("[0-9a-f]{60}");
  EXPECT_TRUE(std::regex_match(boundaryOf(*first), hex60));
  EXPECT_TRUE(std::regex_match(boundaryOf(*second), hex60));
  EXPECT_NE(boundaryOf(*first), boundaryOf(*second));
}

// With no files, the metadata part is followed directly by the closing delimiter. Empty strings
// and false are written out in the JSON, not left out.
TEST(BuildMultipartBody, EmptyFileListHasOnlySlugAndMetadata) {
  auto body = buildMultipartBody("s", {"", "", false}, {});
  ASSERT_TRUE(body);
  const std::string b = boundaryOf(*body);
  EXPECT_EQ(joined(*body),
            "--" + b + "\r\nContent-Disposition: form-data; name=\"slug\"\r\n\r\ns\r\n--" + b +
                "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" +
                R"({"entrypoint_path":"","name":"","verify_jwt":false})" + "\r\n--" + b + "--\r\n");
}

TEST(BuildMultipartBody, EscapesQuotesAndBackslashesInFileNames) {
  auto body = buildMultipartBody("s", {}, {{"a\"b\\c.ts", "x"}, {"é.ts", ""}});
  ASSERT_TRUE(body);
  const std::string bytes = joined(*body);
  // Both parameters carry the same escaped name: a"b\c.ts becomes a\"b\\c.ts. The raw literal
  // shows the backslashes as they stand on the wire.
  EXPECT_NE(bytes.find(R"(name="a\"b\\c.ts"; filename="a\"b\\c.ts")"), std::string::npos);
  EXPECT_NE(bytes.find("name=\"é.ts\"; filename=\"é.ts\""), std::string::npos);
}

// A line break in a name would end the header line: the file would fall out
// of the form, or the rest of its name become headers of its part.
TEST(BuildMultipartBody, WritesLineBreaksInNamesAsPercentCodes) {
  // CR and LF are coded one by one, so "\r\n" gives %0D%0A, while quotes in the same name still
  // get a backslash. The percent sign itself is not coded: a name typed with %0A stays as it is.
  const struct {
    std::string name;
    std::string written;
  } cases[] = {
      {"util\n.ts", "util%0A.ts"},
      {"a\rb.ts", "a%0Db.ts"},
      {"x\r\nContent-Type: text/html\r\nX-Evil: \"1\".ts",
       R"(x%0D%0AContent-Type: text/html%0D%0AX-Evil: \"1\".ts)"},
      {"%0A-as-typed.ts", "%0A-as-typed.ts"},
  };
  for (const auto& c : cases) {
    auto body = buildMultipartBody("s", {}, {{c.name, "content"}});
    ASSERT_TRUE(body);
    const std::string b = boundaryOf(*body);
    const std::string part = "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"" +
                             c.written + "\"; filename=\"" + c.written +
                             "\"\r\nContent-Type: application/octet-stream\r\n\r\ncontent\r\n--" +
                             b + "--\r\n";
    // Matching the end of the body shows that the file's part is complete and last, with its
    // content between the blank line and the closing delimiter.
    EXPECT_TRUE(joined(*body).ends_with(part)) << joined(*body);
  }
}

TEST(DeployMetadataJson, EscapesByTheWriterTable) {
  struct Case {
    std::string name;
    std::string json;
  };
  const Case cases[] = {
      {"a&b<c>d", R"(a\u0026b\u003cc\u003ed)"},
      {"line\nbreak\ttab\"q\\", R"(line\nbreak\ttab\"q\\)"},
      {"é", "é"},
      {std::string("\x01\x7f", 2), "\\u0001\x7f"},
      {"\xff", R"(\ufffd)"},
      {"\u2028\u2029", R"(\u2028\u2029)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::toJson({"index.ts", c.name, false}),
              R"({"entrypoint_path":"index.ts","name":")" + c.json + R"(","verify_jwt":false})")
        << c.name;
  }
}

// The files' contents are views into the memory they were read into: the body
// keeps that memory alive after the files, their directory and the builder are
// gone, and is sent again unchanged when a redirect repeats the request.
TEST(DeployClient, BodyOfReadFilesOutlivesThemAndIsResentAfterARedirect) {
  std::string large;
  // Counting upwards gives at least 3 MiB of text that does not repeat itself, so a lost or
  // swapped block would show in the comparison.
  for (int i = 0; large.size() < (3u << 20); ++i) large += std::to_string(i) + ";";
  testsupport::FakeServer server([](const testsupport::RecordedRequest& request) {
    if (request.target == "/deploy") {
      // Status 307 makes the client repeat the request with the same method and body, so the body
      // has to be readable a second time.
      return testsupport::Reply{307, "", "text/plain", {{"Location", "/again"}}};
    }
    return testsupport::jsonReply(201, "{}");
  });

  // Declared outside the block so that the request alone survives it; the directory, the files and
  // the first client end with the block.
  std::optional<platform::http::Request> request;
  std::string expected;
  {
    const testsupport::TempDir dir;
    dir.write("index.ts", "export {};\n");
    dir.write("lib/large.ts", large);
    dir.write("lib/small.json", "{}");
    std::ostringstream warnings;
    platform::log::Logger logger(warnings);
    auto files = utils::LoadFiles(dir.str(), logger, platform::Environment::current());
    ASSERT_TRUE(files) << files.error().message;
    auto body = buildMultipartBody("s", {"index.ts", "s", true}, std::move(*files));
    ASSERT_TRUE(body);
    // Copied before the body is moved into the request below, after which it can no longer be read
    // here.
    expected = joined(*body);
    const platform::http::Client http;
    auto built =
        NewDeployClient(http, "key", server.url() + "/deploy").buildRequest(std::move(*body));
    ASSERT_TRUE(built) << built.error().message;
    request = std::move(*built);
  }
  // Sent as opaque bytes, the server records the body exactly as it came.
  request->setHeader("Content-Type", "application/octet-stream");
  const auto response = platform::http::Client().send(*request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].target, "/again");
  EXPECT_NE(expected.find(large), std::string::npos);
  // Compared inside EXPECT_TRUE so that a failure prints the target and not megabytes of content.
  for (const auto& hop : received) EXPECT_TRUE(hop.body == expected) << hop.target;
}

// The blank in the host makes the URL invalid, so Deploy returns a build error and needs no server
// to answer it.
TEST(DeployClient, UnparsableUrlFailsBeforeSending) {
  const platform::http::Client http;
  const auto client = NewDeployClient(http, "key", "http://exa mple.com/deploy?slug=x");
  const auto result = client.Deploy("x", {}, {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("failed to create request: "))
      << result.error().message;
  EXPECT_EQ(result.error().kind, platform::ErrorKind::kBuild);
}

}  // namespace
}  // namespace zolvi::client
