// Redirects, followed by the client's own loop: which method and body each
// status repeats, where credentials may go, and where following stops.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "http_test_support.hpp"
#include "platform/http/client.hpp"
#include "platform/http/url.hpp"
#include "support/fake_server.hpp"

namespace {

using platform::http::Client;
using platform::http::Header;
using Kind = platform::ErrorKind;
using httptest::makeRequest;
using testsupport::RecordedRequest;
using testsupport::Reply;

// X-Hop marks the answer of a redirect, so a test can notice if its headers leak into the final
// response.
Reply redirect(int status, std::string location) {
  return Reply{status, "", "text/plain", {{"Location", std::move(location)}, {"X-Hop", "1"}}};
}

// Answers the listed targets as given and every other one with 200 and
// "at <target>".
std::function<Reply(const RecordedRequest&)> routes(std::map<std::string, Reply> table) {
  // The handler owns its table, so it can outlive the map it was made from.
  return [table = std::move(table)](const RecordedRequest& request) {
    // The target includes the query, so "/dir/page?x=1" needs an entry of its own.
    auto found = table.find(request.target);
    if (found != table.end()) return found->second;
    return Reply{200, "at " + request.target, "text/plain", {{"X-Final", "1"}}};
  };
}

// apiKey and authorization are the credentials; X-Trace is an ordinary header that has to survive
// each hop. The lower-case authorization is looked up as "Authorization" later, so the checks hold
// only if letter case is ignored.
const std::vector<Header> kHeaders = {{"apiKey", "secret-key"},
                                      {"authorization", "Bearer token"},
                                      {"Content-Type", "application/json"},
                                      {"X-Trace", "t-1"}};

TEST(HttpRedirect, RepeatsMethodAndBodyUnlessSeeOther) {
  struct Case {
    std::vector<int> statuses;  // the chain of redirects before the final answer
    std::string method;
    std::string finalMethod;
    bool repeated;  // sent again as it was: method, body and Content-Type
  };
  const Case cases[] = {
      // A write is never turned into a GET, whose answer would pass for its outcome.
      {{301}, "POST", "POST", true},      {{302}, "POST", "POST", true},
      {{301}, "DELETE", "DELETE", true},  {{302}, "DELETE", "DELETE", true},
      {{303}, "POST", "GET", false},      {{303}, "DELETE", "GET", false},
      {{302}, "GET", "GET", true},        {{307}, "POST", "POST", true},
      {{307}, "DELETE", "DELETE", true},  {{308}, "POST", "POST", true},
      {{308}, "DELETE", "DELETE", true},  {{307, 308}, "DELETE", "DELETE", true},
      {{303, 307}, "POST", "GET", false},  // a body once dropped stays dropped
  };
  const std::string body = R"(["A","B"])";
  // The same body as one piece and as several, which are read anew on each hop.
  const std::vector<platform::Bytes> pieces = {R"(["A",)", R"("B)", R"("])"};
  for (const Case& c : cases) {
    for (const bool inPieces : {false, true}) {
      SCOPED_TRACE(c.method + " through " + std::to_string(c.statuses.front()) + " chain of " +
                   std::to_string(c.statuses.size()) + (inPieces ? " in pieces" : ""));
      std::map<std::string, Reply> table;
      for (size_t i = 0; i < c.statuses.size(); ++i) {
        table["/hop/" + std::to_string(i)] =
            redirect(c.statuses[i], "/hop/" + std::to_string(i + 1));
      }
      testsupport::FakeServer server(routes(table));
      const std::string url = server.url() + "/hop/0";
      const bool hasBody = c.method != "GET";
      auto response = Client().send(
          inPieces ? makeRequest(c.method, url, hasBody ? pieces : std::vector<platform::Bytes>{},
                                 kHeaders)
                   : makeRequest(c.method, url, hasBody ? body : "", kHeaders));

      ASSERT_TRUE(response.has_value()) << response.error().message;
      const std::string finalTarget = "/hop/" + std::to_string(c.statuses.size());
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(response->body, "at " + finalTarget);
      EXPECT_EQ(response->header("X-Final"), "1");
      EXPECT_EQ(response->header("X-Hop"), "");  // headers are the final response's only
      const std::vector<RecordedRequest> received = server.requests();
      ASSERT_EQ(received.size(), c.statuses.size() + 1);
      const RecordedRequest& last = received.back();
      EXPECT_EQ(last.target, finalTarget);
      EXPECT_EQ(last.method, c.finalMethod);
      const bool bodyRepeated = c.repeated && hasBody;
      EXPECT_EQ(last.body, bodyRepeated ? body : "");
      EXPECT_EQ(last.hasHeader("Content-Type"), c.repeated);
      EXPECT_EQ(last.header("Content-Length"), bodyRepeated ? std::to_string(body.size()) : "");
      // The same origin all along: credentials and the caller's other headers stay.
      EXPECT_EQ(last.header("apiKey"), "secret-key");
      EXPECT_EQ(last.header("Authorization"), "Bearer token");
      EXPECT_EQ(last.header("X-Trace"), "t-1");
    }
  }
}

TEST(HttpRedirect, LeavesCredentialsBehindForGoodOnceAHopLeavesTheOrigin) {
  testsupport::FakeServer home;
  testsupport::FakeServer other;
  home.setReply(routes({{"/start", redirect(307, other.url() + "/away")}}));
  other.setReply(routes({{"/away", redirect(303, home.url() + "/back")}}));

  auto response = Client().send(makeRequest("GET", home.url() + "/start", "", kHeaders));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->body, "at /back");

  const auto homeRequests = home.requests();
  const auto otherRequests = other.requests();
  ASSERT_EQ(homeRequests.size(), 2u);
  ASSERT_EQ(otherRequests.size(), 1u);
  EXPECT_EQ(homeRequests[0].header("apiKey"), "secret-key");
  EXPECT_EQ(homeRequests[0].header("Authorization"), "Bearer token");
  for (const RecordedRequest& request : {otherRequests[0], homeRequests[1]}) {
    SCOPED_TRACE(request.target);
    EXPECT_FALSE(request.hasHeader("apiKey"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(request.header("X-Trace"), "t-1");
  }
  EXPECT_EQ(otherRequests[0].method, "GET");
  EXPECT_EQ(homeRequests[1].method, "GET");
}

// A body never follows a redirect to another origin: the request fails
// before anything reaches the other server. A 303, which drops the body,
// goes on; within one origin the body is repeated as before.
TEST(HttpRedirect, RefusesToTakeABodyToAnotherOrigin) {
  struct Case {
    int status;
    std::string method;
    bool toOther;
    bool refused;
  };
  const Case cases[] = {
      {307, "POST", true, true},   {308, "PUT", true, true},   {301, "POST", true, true},
      {302, "DELETE", true, true}, {303, "POST", true, false}, {307, "GET", true, false},
      {307, "POST", false, false}, {308, "PUT", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status) + (c.toOther ? " away" : " home"));
    testsupport::FakeServer home;
    testsupport::FakeServer other;
    const std::string away = (c.toOther ? other.url() : home.url()) + "/away";
    home.setReply(routes({{"/start", redirect(c.status, away)}}));
    other.setReply(routes({}));
    const std::string body = c.method == "GET" ? "" : R"({"name":"SECRET","value":"v"})";
    auto response = Client().send(makeRequest(c.method, home.url() + "/start", body, kHeaders));
    if (c.refused) {
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error().kind, Kind::kSend);
      const auto port = other.url().substr(other.url().rfind(':') + 1);
      EXPECT_EQ(response.error().message, "refused a redirect to another origin (127.0.0.1:" +
                                              port + "): the request's body is not sent there");
      EXPECT_TRUE(other.requests().empty());
      continue;
    }
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->body, "at /away");
  }
}

// From https to http nothing follows, with or without a body; the check
// sees the URLs only, so it is read without a TLS server.
TEST(HttpRedirect, RefusesHttpsToHttpForEveryRequest) {
  using platform::http::detail::redirectRefusal;
  const std::string refused = "refused a redirect from https to http (example.test:80)";
  EXPECT_EQ(redirectRefusal("https://example.test/a", "http://example.test/b", false), refused);
  EXPECT_EQ(redirectRefusal("https://Example.test:443/a", "HTTP://example.TEST/b", true), refused);
  EXPECT_EQ(redirectRefusal("http://example.test/a", "https://example.test/b", false),
            std::nullopt);
  EXPECT_EQ(redirectRefusal("https://example.test/a", "https://example.test:443/b", true),
            std::nullopt);
  EXPECT_EQ(redirectRefusal("https://example.test/a", "https://other.test/b", false), std::nullopt);
}

TEST(HttpRedirect, ResolvesLocationsAgainstTheUrlTheyCameFrom) {
  testsupport::FakeServer server;
  const std::string origin = server.url();
  struct Case {
    std::string location;
    std::string target;
  };
  const Case cases[] = {
      {"next", "/dir/next"},
      {"../up", "/up"},
      {"/absolute?q=2", "/absolute?q=2"},
      {"?q=3", "/dir/page?q=3"},
      {"//" + origin.substr(7) + "/scheme-relative", "/scheme-relative"},
      {origin + "/full", "/full"},
      {"with space", "/dir/with%20space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    server.setReply(routes({{"/dir/page?x=1", redirect(302, c.location)}}));
    const size_t before = server.requests().size();
    auto response = Client().send(makeRequest("GET", origin + "/dir/page?x=1", "", kHeaders));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    const auto received = server.requests();
    ASSERT_EQ(received.size(), before + 2);
    EXPECT_EQ(received.back().target, c.target);
    EXPECT_EQ(received.back().header("apiKey"), "secret-key");
  }
}

TEST(HttpRedirect, FollowsTenRedirectsAndStopsAtTheEleventh) {
  for (const int chain : {10, 11}) {
    SCOPED_TRACE(chain);
    std::map<std::string, Reply> table;
    for (int i = 0; i < chain; ++i) {
      table["/r/" + std::to_string(i)] = redirect(i % 2 ? 307 : 302, "/r/" + std::to_string(i + 1));
    }
    testsupport::FakeServer server(routes(table));
    auto response = Client().send(makeRequest("GET", server.url() + "/r/0", "", kHeaders));
    EXPECT_EQ(server.requests().size(), 11u);
    if (chain == 10) {
      ASSERT_TRUE(response.has_value()) << response.error().message;
      EXPECT_EQ(response->body, "at /r/10");
    } else {
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error().kind, Kind::kSend);
      EXPECT_EQ(response.error().status, 0);
      EXPECT_EQ(response.error().message, "stopped after 10 redirects");
    }
  }
}

TEST(HttpRedirect, FetchesNothingOutsideHttpAndHttps) {
  struct Case {
    std::string location;
    std::string message;
  };
  const Case cases[] = {
      {"file:///etc/hostname", "Protocol \"file\" not supported"},
      {"ftp://127.0.0.1:1/file", "Protocol \"ftp\" not supported"},
      {"dict://127.0.0.1:1/word", "Protocol \"dict\" not supported"},
      {"http://[::1/", "invalid redirect location: Bad IPv6 address"},
  };
  testsupport::FakeServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    server.setReply(routes({{"/start", redirect(302, c.location)}}));
    auto response = Client().send(makeRequest("GET", server.url() + "/start", "", kHeaders));
    ASSERT_FALSE(response.has_value()) << response->body;
    EXPECT_EQ(response.error().kind, Kind::kSend);
    EXPECT_EQ(response.error().status, 0);
    EXPECT_THAT(response.error().message, testing::HasSubstr(c.message));
  }
  auto direct = Client().send(makeRequest("GET", "file:///etc/hostname", "", {}));
  ASSERT_FALSE(direct.has_value()) << direct->body;
  EXPECT_EQ(direct.error().kind, Kind::kSend);
  EXPECT_THAT(direct.error().message, testing::HasSubstr("Protocol \"file\" not supported"));
}

}  // namespace
