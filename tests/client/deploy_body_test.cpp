#include <gtest/gtest.h>

#include <regex>

#include "client/deploy.hpp"

namespace zolvi::client {
namespace {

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
  const std::string binary("\0\r\n--", 5);
  auto body = buildMultipartBody(
      "hello", metadata, {{"index.ts", "export {}\n"}, {"empty.ts", ""}, {"b.bin", binary}});
  ASSERT_TRUE(body);
  const std::string b = boundaryOf(*body);
  const std::string metadataJson =
      R"({"entrypoint_path":"index.ts","name":"hello","verify_jwt":true})";
  EXPECT_EQ(metadataJson.size(), 63u);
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

TEST(BuildMultipartBody, BoundaryIsFreshSixtyHexDigits) {
  auto first = buildMultipartBody("s", {}, {});
  auto second = buildMultipartBody("s", {}, {});
  ASSERT_TRUE(first && second);
  const std::regex hex60("[0-9a-f]{60}");
  EXPECT_TRUE(std::regex_match(boundaryOf(*first), hex60));
  EXPECT_TRUE(std::regex_match(boundaryOf(*second), hex60));
  EXPECT_NE(boundaryOf(*first), boundaryOf(*second));
}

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
  EXPECT_NE(bytes.find(R"(name="a\"b\\c.ts"; filename="a\"b\\c.ts")"), std::string::npos);
  EXPECT_NE(bytes.find("name=\"é.ts\"; filename=\"é.ts\""), std::string::npos);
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

TEST(DeployClient, UnparsableUrlFailsBeforeSending) {
  const auto client = NewDeployClient("key", "http://exa mple.com/deploy?slug=x");
  const auto result = client.Deploy("x", {}, {});
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->message.starts_with("failed to create request: "))
      << result.error->message;
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace zolvi::client
