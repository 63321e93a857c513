// Where a request ends must never be open to two readings: such requests are
// refused before any handler sees them, and every connection carries exactly
// one request.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "instance/http/request_head.hpp"
#include "raw_connection.hpp"
#include "running_instance.hpp"

namespace zolvi::instance {
namespace {

using namespace testkit;

// Puts the caller's framing lines between the key and the blank line that ends the head. Each line
// in framing must bring its own CRLF; the body follows exactly as given, so its real size and its
// announced size may differ.
std::string secretsPost(const std::string& framing, const std::string& body) {
  return std::string("POST ") + kSecrets + " HTTP/1.1\r\nHost: x\r\napiKey: " + kKey + "\r\n" +
         framing + "\r\n" + body;
}

// The name is pasted in unescaped, so it must need no JSON escaping. BAD gives a body of 28 bytes:
// 25 around the name and 3 for the name itself.
std::string secretBody(const std::string& name) {
  return R"([{"name":")" + name + R"(","value":"v"}])";
}

// Sends the body as one chunk with its size in bare hex and an extension after it, then the empty
// last chunk. A 28-byte body starts with 1c;note=x.
std::string chunked(const std::string& body) {
  char size[16];
  static_cast<void>(std::snprintf(size, sizeof size, "%zx", body.size()));
  return std::string(size) + ";note=x\r\n" + body + "\r\n0\r\n\r\n";
}

// The search resumes one byte after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// Heads that could be read two ways, including by the handlers' parser.
TEST(InstanceRequestFraming, RefusesAmbiguousHeadsWith400AndCloses) {
  RunningInstance instance;
  const std::string body = secretBody("BAD");
  const std::string length = std::to_string(body.size());
  struct Case {
    std::string what;
    std::string request;
  };
  // Every request carries a valid key and a storable secret, so only the framing can get it
  // refused. With the 28-byte body the signed length reads +28 and the list reads 28, 28. The NUL
  // case passes its length of 9, because a plain C string would end at the NUL and drop what
  // follows.
  const Case cases[] = {
      {"two different lengths",
       secretsPost("Content-Length: " + length + "\r\nContent-Length: 2\r\n", body)},
      {"a length and chunks",
       secretsPost("Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n",
                   chunked(body))},
      {"a signed length", secretsPost("Content-Length: +" + length + "\r\n", body)},
      {"a list of lengths",
       secretsPost("Content-Length: " + length + ", " + length + "\r\n", body)},
      {"a coding besides chunks",
       secretsPost("Transfer-Encoding: gzip, chunked\r\n", chunked(body))},
      {"a field hidden behind a bare line feed",
       secretsPost("X-Note: a\nContent-Length: " + length + "\r\n", body)},
      {"a blank before the colon", secretsPost("Content-Length : " + length + "\r\n", body)},
      {"a malformed chunk size",
       secretsPost("Transfer-Encoding: chunked\r\n", "0x" + chunked(body))},
      {"chunks in HTTP/1.0, which has none",
       std::string("POST ") + kSecrets + " HTTP/1.0\r\nHost: x\r\napiKey: " + kKey +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body)},
      {"a key cut short by a NUL for some readers",
       std::string("POST ") + kSecrets + " HTTP/1.1\r\nHost: x\r\napiKey: " + kKey +
           std::string("\0anything", 9) + "\r\nContent-Length: " + length + "\r\n\r\n" + body},
      {"a control character in a field",
       secretsPost("X-Note: a\x01b\r\nContent-Length: " + length + "\r\n", body)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(instance.port());
    // A connection that was never made fails here as well, since sending on its empty descriptor
    // returns false.
    ASSERT_TRUE(connection.send(c.request));
    const auto received = connection.readToEnd();
    // False here means the 10 second guard ran out with the connection still open.
    EXPECT_TRUE(received.closed);
    EXPECT_TRUE(received.bytes.starts_with("HTTP/1.1 400 Bad Request\r\n")) << received.bytes;
    EXPECT_NE(received.bytes.find("\r\nConnection: close\r\n"), std::string::npos);
  }
  // A 400 alone would not show that the handler was skipped. The empty list does: no BAD secret
  // was stored by any of the cases.
  auto listed = instance.client().Get(kSecrets, RunningInstance::keyHeader());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->body, "[]");
}

// A head that never ends within the bound is refused as it arrives, in the
// same plain form as every refusal, and the access log shows it.
TEST(InstanceRequestFraming, RefusesAHeadAboveItsBoundWith431) {
  RunningInstance instance;
  RawConnection connection(instance.port());
  // The padding alone is as long as the bound, so the request line and the field names push the
  // head over it.
  ASSERT_TRUE(connection.send(std::string("GET ") + kFunctions + " HTTP/1.1\r\nHost: x\r\nX-Pad: " +
                              std::string(kMaxHeadBytes, 'a') + "\r\n\r\n"));
  const auto received = connection.readToEnd();
  EXPECT_TRUE(received.closed);
  EXPECT_TRUE(received.bytes.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"))
      << received.bytes.substr(0, 200);
  EXPECT_NE(received.bytes.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_TRUE(received.bytes.ends_with(R"({"error":"the request head is too large"})"))
      << received.bytes;
  // Reading the log stops the instance, so this comes after the answer has been read.
  EXPECT_NE(instance.log().find(" 431 "), std::string::npos) << instance.log();
}

TEST(InstanceRequestFraming, AnswersOneRequestPerConnectionAndSaysSo) {
  RunningInstance instance;
  // A complete request with a valid key. Sent behind another one, it would earn an answer of its
  // own if the server read on.
  const std::string list =
      std::string("GET ") + kFunctions + " HTTP/1.1\r\nHost: x\r\napiKey: " + kKey + "\r\n\r\n";
  const std::string same = secretBody("SAME");
  const std::string continued = secretBody("CONTINUED");
  struct Case {
    std::string what;
    std::string request;
    std::string answerStart;
  };
  // Equal lengths in two fields are accepted here, while differing lengths, or equal ones joined
  // by a comma in one field, get a 400 in the test above.
  const Case cases[] = {
      {"a second request in the same packet", list + list, "HTTP/1.1 200 OK\r\n"},
      {"the same length twice",
       secretsPost("Content-Length: " + std::to_string(same.size()) +
                       "\r\nContent-Length: " + std::to_string(same.size()) + "\r\n",
                   same) +
           list,
       "HTTP/1.1 201 Created\r\n"},
      {"chunks with an extension",
       secretsPost("Transfer-Encoding: chunked\r\n", chunked(secretBody("CHUNKED"))) + list,
       "HTTP/1.1 201 Created\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(instance.port());
    ASSERT_TRUE(connection.send(c.request));
    const auto received = connection.readToEnd();
    EXPECT_TRUE(received.closed);
    EXPECT_TRUE(received.bytes.starts_with(c.answerStart)) << received.bytes;
    EXPECT_NE(received.bytes.find("\r\nConnection: close\r\n"), std::string::npos);
    // The text before the version number's blank occurs once per status line, so one match means
    // that the trailing list request got no answer.
    EXPECT_EQ(count(received.bytes, "HTTP/1.1 "), 1u) << received.bytes;
  }

  // A client that asks for the go-ahead sends its body only after it.
  RawConnection waiting(instance.port());
  // The empty body makes this the head alone, though it announces the 34 bytes that follow later.
  ASSERT_TRUE(waiting.send(secretsPost(
      "Expect: 100-continue\r\nContent-Length: " + std::to_string(continued.size()) + "\r\n", "")));
  // An exact match: the interim answer must arrive alone, with no final status behind it while the
  // body is still owed.
  EXPECT_EQ(waiting.readSome(), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(waiting.send(continued));
  const auto answer = waiting.readToEnd();
  EXPECT_TRUE(answer.closed);
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 201 Created\r\n")) << answer.bytes;

  auto listed = instance.client().Get(kSecrets, RunningInstance::keyHeader());
  ASSERT_TRUE(listed);
  const auto secrets = nlohmann::json::parse(listed->body);
  // One secret for each of the three accepted POSTs. They come back sorted by name, not in the
  // order SAME, CHUNKED, CONTINUED in which they were stored.
  ASSERT_EQ(secrets.size(), 3u) << listed->body;
  EXPECT_EQ(secrets[0]["name"], "CHUNKED");
  EXPECT_EQ(secrets[1]["name"], "CONTINUED");
  EXPECT_EQ(secrets[2]["name"], "SAME");
}

}  // namespace
}  // namespace zolvi::instance
