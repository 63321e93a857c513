// The three secrets requests against a loopback server that records what it
// receives.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/secrets.hpp"
#include "support/fake_server.hpp"
#include "support/refused_port.hpp"

namespace zolvi::client {
namespace {

using testsupport::FakeServer;
using testsupport::jsonReply;
using testsupport::RefusedPort;
using testsupport::Reply;

// The client adds this path itself: the tests configure the bare server URL and find the path in
// the recorded target.
constexpr char kPath[] = "/api/edge-api/v1/projects/default/secrets";

// The HTTP client is static, so one instance serves all calls and outlives the clients returned
// from here. The key given in the config is the one expected in the apiKey header.
SecretsClient clientFor(const std::string& url) {
  static const platform::http::Client http;
  return NewSecretsClient(http, model::Config{"the-key", url});
}

TEST(SecretsClient, CreateSendsACompactJsonArray) {
  FakeServer server([](const auto&) { return Reply{201, "created", "text/plain", {}}; });
  // A single secret is still sent as an array of one object.
  const auto result = clientFor(server.url()).CreateSecrets({{"GREETING", "hello"}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->body, "created");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kPath);
  EXPECT_EQ(requests[0].body, R"([{"name":"GREETING","value":"hello"}])");
  // The count is in bytes and includes the brackets and quotes; Content-Length must agree with it.
  EXPECT_EQ(requests[0].body.size(), 37u);
  EXPECT_EQ(requests[0].header("Content-Length"), "37");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("apiKey"), "the-key");
}

TEST(SecretsClient, DeleteSendsTheNamesInItsBody) {
  FakeServer server([](const auto&) { return Reply{200, "", "text/plain", {}}; });
  // The repeated name is deliberate: names are sent in the given order and duplicates are not
  // removed, giving 13 bytes for ["A","B","A"].
  const auto result = clientFor(server.url()).DeleteSecrets({"A", "B", "A"});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 200);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, kPath);
  EXPECT_EQ(requests[0].body, R"(["A","B","A"])");
  EXPECT_EQ(requests[0].header("Content-Length"), "13");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("apiKey"), "the-key");
}

// Every text reaches the server escaped and decodes back to itself.
TEST(SecretsClient, NamesAndValuesSurviveTheJsonRoundTrip) {
  struct Case {
    std::string text;
    std::string escaped;  // as it stands in the body, quotes included
  };
  const Case cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\path", R"("C:\\path")"},
      {"line1\nline2\r\t", R"("line1\nline2\r\t")"},
      {"a&b<c>d", R"("a\u0026b\u003cc\u003ed")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"Grüße 名前 🔐", "\"Grüße 名前 🔐\""},
      {"", R"("")"},
  };
  FakeServer server;
  for (const auto& c : cases) {
    const std::string value = c.text;
    ASSERT_TRUE(clientFor(server.url()).CreateSecrets({{c.text, value}}).has_value());
    ASSERT_TRUE(clientFor(server.url()).DeleteSecrets({c.text}).has_value());
  }
  const auto requests = server.requests();
  // The server is shared by all cases and records requests in order of arrival. Case i therefore
  // owns entry 2 * i for its create and 2 * i + 1 for its delete; a further request in the loop
  // above would shift these indexes.
  ASSERT_EQ(requests.size(), 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string& created = requests[2 * i].body;
    const std::string& deleted = requests[2 * i + 1].body;
    EXPECT_EQ(created, "[{\"name\":" + c.escaped + ",\"value\":" + c.escaped + "}]") << c.text;
    EXPECT_EQ(deleted, "[" + c.escaped + "]") << c.text;
    // Decoding with a separate JSON library shows that the escapes mean the original text, which
    // comparing the bytes alone would not.
    const auto decoded = nlohmann::json::parse(created);
    EXPECT_EQ(decoded[0]["name"], c.text);
    EXPECT_EQ(decoded[0]["value"], c.text);
    EXPECT_EQ(nlohmann::json::parse(deleted)[0], c.text);
  }
}

TEST(SecretsClient, InvalidUtf8IsSentAsReplacementCharacters) {
  FakeServer server;
  ASSERT_TRUE(clientFor(server.url()).CreateSecrets({{"N", "a\xff\xfe"}}).has_value());
  EXPECT_EQ(server.requests().at(0).body, R"([{"name":"N","value":"a\ufffd\ufffd"}])");
}

TEST(SecretsClient, ListReadsTheSecretsOfA200Answer) {
  FakeServer server;
  struct Case {
    std::string body;
    std::vector<model::SecretResponse> secrets;
  };
  // A null in place of the list counts as an empty list, and a null element as a secret with empty
  // fields. A null or absent field stays empty, unknown keys such as "extra" are skipped, and keys
  // match without regard to case. In the last row "Name" comes after "name" and replaces its
  // value, though the earlier key matches exactly.
  const Case cases[] = {
      {"[]", {}},
      {"null", {}},
      {" [ ] \n", {}},
      {R"([{"name":"A","value":"d1","updated_at":"t1","extra":{"x":[1]}},
           {"NAME":"B","Value":"d2"},{"name":null,"value":"d3","updated_at":"t3"},null])",
       {{"A", "d1", "t1"}, {"B", "d2", ""}, {"", "d3", "t3"}, {"", "", ""}}},
      // Each key goes to the field it matches best; a later member wins.
      {R"([{"name":"exact","Name":"folded"}])", {{"folded", "", ""}}},
  };
  for (const auto& c : cases) {
    // Replaces the reply for the next request; the one server goes on recording across all cases.
    server.setReply(jsonReply(200, c.body));
    const auto listed = clientFor(server.url()).ListSecrets();
    ASSERT_TRUE(listed) << c.body << ": " << listed.error().message;
    ASSERT_EQ(listed->size(), c.secrets.size()) << c.body;
    for (std::size_t i = 0; i < c.secrets.size(); ++i) {
      EXPECT_EQ((*listed)[i].Name, c.secrets[i].Name);
      EXPECT_EQ((*listed)[i].Value, c.secrets[i].Value);
      EXPECT_EQ((*listed)[i].UpdatedAt, c.secrets[i].UpdatedAt);
    }
  }
  // The requests do not depend on the reply, so the first one stands for all: a GET without a
  // body, and so without a Content-Type.
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, kPath);
  EXPECT_EQ(request.header("apiKey"), "the-key");
  EXPECT_FALSE(request.hasHeader("Content-Type"));
  EXPECT_EQ(request.body, "");
}

TEST(SecretsClient, ListFailsOnA200BodyThatIsNoListOfSecrets) {
  FakeServer server;
  struct Case {
    std::string body;
    std::string error;
  };
  // A value of the wrong type is named by its kind, and a number also by its value, together with
  // the field it was meant for. The last three rows are broken JSON: a text cut off, an empty body
  // and a second value after the first. For these the rest of the message comes from the parser,
  // so the row holds the prefix alone.
  const Case cases[] = {
      {R"({"name":"A"})", "failed to parse response: cannot read object into a list of secrets"},
      {R"(["A"])", "failed to parse response: cannot read string into a secret"},
      {R"([[]])", "failed to parse response: cannot read array into a secret"},
      {R"([{"name":1}])",
       "failed to parse response: cannot read number 1 into field name of type string"},
      {R"([{"value":{"a":1}}])",
       "failed to parse response: cannot read object into field value of type string"},
      {R"([{"updated_at":true}])",
       "failed to parse response: cannot read bool into field updated_at of type string"},
      {R"([{"name":"A","value":"d)", "failed to parse response: "},
      {"", "failed to parse response: "},
      {"[] []", "failed to parse response: "},
  };
  for (const auto& c : cases) {
    server.setReply(jsonReply(200, c.body));
    const auto listed = clientFor(server.url()).ListSecrets();
    ASSERT_FALSE(listed) << c.body;
    EXPECT_TRUE(listed.error().message.starts_with(c.error)) << listed.error().message;
    // The status was 200, so the kind is what tells an unreadable list from a refused request.
    EXPECT_EQ(listed.error().kind, platform::ErrorKind::kDecode);
  }
}

TEST(SecretsClient, ListRefusesOtherStatusesWithTheBodyUnread) {
  FakeServer server;
  // 201 is in the list because a listing accepts 200 alone, not every success status.
  for (const int status : {201, 401, 403, 500}) {
    server.setReply(jsonReply(status, R"([{"name":"A"}])"));
    const auto listed = clientFor(server.url()).ListSecrets();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, platform::ErrorKind::kStatus);
    EXPECT_EQ(listed.error().status, status);
    // The body would parse as a list of secrets, yet it is handed over as raw text in the error,
    // for the caller to show or interpret.
    EXPECT_EQ(listed.error().body, R"([{"name":"A"}])");
  }
}

TEST(SecretsClient, FailuresToBuildOrSendCarryStatusZero) {
  const RefusedPort refused;
  struct Case {
    std::string url;
    std::string prefix;
  };
  // The first URL fails before anything is sent, the second when the connection is refused. The
  // prefix tells the two apart.
  const Case cases[] = {{"not a url", "failed to create request: "},
                        {refused.url(), "request failed: "}};
  for (const auto& c : cases) {
    const auto client = clientFor(c.url);
    // All three calls run before the first check, and their results stay in scope because the loop
    // below points into their errors.
    const auto listed = client.ListSecrets();
    const auto created = client.CreateSecrets({{"A", "v"}});
    const auto deleted = client.DeleteSecrets({"A"});
    ASSERT_FALSE(listed) << c.url;
    ASSERT_FALSE(created) << c.url;
    ASSERT_FALSE(deleted) << c.url;
    // Taking an error from a result that succeeded is not allowed, so the assertions above must
    // come first.
    for (const platform::Error* error : {&listed.error(), &created.error(), &deleted.error()}) {
      EXPECT_TRUE(error->message.starts_with(c.prefix)) << error->message;
      // Zero means that no answer was received, which sets these failures apart from a refusal
      // with an HTTP status.
      EXPECT_EQ(error->status, 0);
    }
  }
}

}  // namespace
}  // namespace zolvi::client
