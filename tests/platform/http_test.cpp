// The HTTP layer against loopback servers: what goes on the wire, what comes
// back, and how each kind of failure is reported.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "http_test_support.hpp"
#include "platform/http/client.hpp"
#include "support/fake_server.hpp"
#include "support/refused_port.hpp"

namespace {

using platform::http::Client;
using platform::http::Header;
using platform::http::Request;
using Kind = platform::ErrorKind;
using httptest::makeRequest;
using testing::HasSubstr;
using testing::UnorderedElementsAreArray;

std::string randomBytes(size_t size) {
  // A fixed seed: the same bytes on every run, so a failure can be repeated.
  std::mt19937 generator(7);  // NOLINT(cert-msc51-cpp)
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// --- Request and Response values -------------------------------------------

TEST(HttpRequest, CreateAcceptsAbsoluteHttpUrlsAndRejectsWhatDoesNotParse) {
  struct Case {
    std::string url;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"http://127.0.0.1:8000/api/edge-api/v1/projects/default/functions", ""},
      {"http://127.0.0.1:8000//api/edge-api/", ""},
      {"https://example.test/x?slug=a%20b#frag", ""},
      {"http://[::1]:8000/", ""},
      {"HTTP://Example.TEST/", ""},
      {"", "invalid URL: Bad scheme"},
      {"example.test/path", "invalid URL: Bad scheme"},
      {"localhost:8000", "invalid URL: Unsupported URL scheme"},
      {"http://", "invalid URL: No host part in the URL"},
      {"http://[::1/", "invalid URL: Bad IPv6 address"},
      {"http://host:99999/",
       "invalid URL: Port number was not a decimal number between 0 and 65535"},
      {"http://bad host/", "invalid URL: Bad hostname"},
      {"http://host/a b", "invalid URL: Bad path"},
      {std::string("http://host/\0tail", 17), "invalid URL: URL contains a NUL byte"},
  };
  for (const Case& c : cases) {
    auto request = Request::create("GET", c.url);
    if (c.error.empty()) {
      EXPECT_TRUE(request.has_value()) << c.url << ": " << request.error().message;
    } else {
      ASSERT_FALSE(request.has_value()) << c.url;
      EXPECT_EQ(request.error().message, c.error) << c.url;
    }
  }
}

TEST(HttpRequest, CreateRejectsMethodsThatAreNoToken) {
  for (const std::string method : {"", "GE T", "GET\r\nX-Injected: 1"}) {
    auto request = Request::create(method, "http://127.0.0.1/");
    ASSERT_FALSE(request.has_value()) << method;
    EXPECT_THAT(request.error().message, HasSubstr("invalid method"));
  }
  for (const std::string method : {"GET", "POST", "DELETE", "PATCH"}) {
    EXPECT_TRUE(Request::create(method, "http://127.0.0.1/").has_value()) << method;
  }
}

TEST(HttpRequest, SetHeaderKeepsOneValuePerNameInAnyLetterCase) {
  Request request = makeRequest("GET", "http://127.0.0.1/");
  request.setHeader("apiKey", "first");
  request.setHeader("Content-Type", "application/json");
  request.setHeader("APIKEY", "second");
  ASSERT_EQ(request.headers().size(), 2u);
  EXPECT_EQ(request.headers()[0].name, "APIKEY");
  EXPECT_EQ(request.headers()[0].value, "second");
  EXPECT_EQ(request.headers()[1].name, "Content-Type");

  platform::http::Response response{200, {{"X-A", "1"}, {"x-a", "2"}}, ""};
  EXPECT_EQ(response.header("X-a"), "1");
  EXPECT_EQ(response.header("X-Missing"), "");
}

// --- What goes on the wire -------------------------------------------------

TEST(HttpSend, WritesExactlyTheRequestHeadersAndBody) {
  struct Case {
    std::string name;
    std::string method;
    std::vector<Header> headers;
    std::string body;
    std::vector<std::string> addedByLibrary;  // header names besides the request's own
  };
  const std::string withNul("a\0b\r\n\0", 6);
  const Case cases[] = {
      {"get with a content type and no body",
       "GET",
       {{"apiKey", "secret-key"}, {"Content-Type", "application/json"}},
       "",
       {"Host", "Accept", "Accept-Encoding"}},
      {"post without content type",
       "POST",
       {{"apiKey", "k"}},
       withNul,
       {"Host", "Accept", "Accept-Encoding", "Content-Length"}},
      {"post with an empty body",
       "POST",
       {{"apiKey", "k"}},
       "",
       {"Host", "Accept", "Accept-Encoding", "Content-Length"}},
      // Large enough for libcurl to ask for 100-continue if left alone.
      {"large multipart post",
       "POST",
       {{"Content-Type", "multipart/form-data; boundary=abc"}, {"apiKey", "k"}},
       randomBytes(3 << 20),
       {"Host", "Accept", "Accept-Encoding", "Content-Length"}},
      {"delete with a json body",
       "DELETE",
       {{"Content-Type", "application/json"}, {"apiKey", "k"}},
       R"(["A","B"])",
       {"Host", "Accept", "Accept-Encoding", "Content-Length"}},
      {"own accept-encoding",
       "GET",
       {{"apiKey", "k"}, {"Accept-Encoding", "br, gzip"}},
       "",
       {"Host", "Accept"}},
      {"header with an empty value",
       "GET",
       {{"X-Empty", ""}, {"apiKey", "k"}},
       "",
       {"Host", "Accept", "Accept-Encoding"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httptest::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    auto response =
        Client().send(makeRequest(c.method, server.url("/path?q=1"), c.body, c.headers));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    ASSERT_EQ(server.requests().size(), 1u);
    const httptest::WireRequest wire = httptest::parseWire(server.requests()[0]);

    EXPECT_EQ(wire.requestLine, c.method + " /path?q=1 HTTP/1.1");
    std::vector<Header> own;
    std::vector<std::string> others;
    for (const Header& header : wire.headers) {
      const bool isOwn = std::any_of(c.headers.begin(), c.headers.end(),
                                     [&](const Header& h) { return h.name == header.name; });
      if (isOwn) {
        own.push_back(header);
      } else {
        others.push_back(header.name);
      }
    }
    ASSERT_EQ(own.size(), c.headers.size());
    for (size_t i = 0; i < own.size(); ++i) {
      EXPECT_EQ(own[i].name, c.headers[i].name);
      EXPECT_EQ(own[i].value, c.headers[i].value);
    }
    EXPECT_THAT(others, UnorderedElementsAreArray(c.addedByLibrary));
    if (!wire.values("Content-Length").empty()) {
      EXPECT_EQ(wire.values("Content-Length"), std::vector{std::to_string(c.body.size())});
    }
    // One Accept-Encoding: the request's own, or else the gzip that is offered.
    std::string acceptEncoding = "gzip";
    for (const Header& header : c.headers) {
      if (header.name == "Accept-Encoding") acceptEncoding = header.value;
    }
    EXPECT_EQ(wire.values("Accept-Encoding"), std::vector{acceptEncoding});
    EXPECT_TRUE(wire.body == c.body) << "body of " << wire.body.size() << " bytes arrived";
  }
}

TEST(HttpSend, SendsABodyOfPiecesAsTheirConcatenationWithItsExactLength) {
  struct Case {
    std::string name;
    std::string method;
    std::vector<platform::Bytes> pieces;
  };
  // Pieces that end and start at odd places within libcurl's upload buffer.
  const std::string large = randomBytes(5 << 20);
  const Case cases[] = {
      {"post of small pieces", "POST", {"--b\r\n", std::string("a\0b", 3), "", "\r\n--b--\r\n"}},
      {"post of pieces larger than a buffer",
       "POST",
       {large.substr(0, 1), large.substr(1, (3 << 20) - 8), "\r\n", large.substr((3 << 20) - 7)}},
      {"delete of pieces", "DELETE", {R"(["A",)", R"("B"])"}},
      {"patch of pieces", "PATCH", {"{", "}"}},
      {"post of empty pieces", "POST", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string whole;
    for (const auto& piece : c.pieces) whole += piece.view();
    httptest::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    Request request = Request::create(c.method, server.url("/p"), c.pieces).value();
    request.setHeader("apiKey", "k");
    auto response = Client().send(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    ASSERT_EQ(server.requests().size(), 1u);
    const httptest::WireRequest wire = httptest::parseWire(server.requests()[0]);

    EXPECT_EQ(wire.requestLine, c.method + " /p HTTP/1.1");
    EXPECT_EQ(wire.values("Content-Length"), std::vector{std::to_string(whole.size())});
    EXPECT_THAT(wire.values("Transfer-Encoding"), testing::IsEmpty());
    EXPECT_THAT(wire.values("Expect"), testing::IsEmpty());
    EXPECT_THAT(wire.values("Content-Type"), testing::IsEmpty());
    EXPECT_EQ(wire.body.size(), whole.size());
    EXPECT_TRUE(wire.body == whole);
  }
}

TEST(HttpSend, RefusesHeadersThatWouldBreakTheRequestWithoutShowingTheirValue) {
  struct Case {
    Header header;
    std::string error;
  };
  const Case cases[] = {
      {{"apiKey", "secret\r\nX-Injected: 1"}, "invalid value for header \"apiKey\""},
      {{"apiKey", "secret\n"}, "invalid value for header \"apiKey\""},
      {{"apiKey", std::string("sec\0ret", 7)}, "invalid value for header \"apiKey\""},
      {{"api Key", "secret"}, "invalid header name \"api Key\""},
      {{"", "secret"}, "invalid header name \"\""},
  };
  httptest::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  for (const Case& c : cases) {
    Request request = makeRequest("GET", server.url("/"));
    request.setHeader(c.header.name, c.header.value);
    auto response = Client().send(request);
    ASSERT_FALSE(response.has_value()) << c.error;
    EXPECT_EQ(response.error().kind, Kind::kSend);
    EXPECT_EQ(response.error().message, c.error);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(ProxySettings, FollowLibcurlsOrderOfVariables) {
  struct Case {
    std::vector<std::string> env;
    std::string http;
    std::string https;
    std::string noProxy;
  };
  const Case cases[] = {
      {{}, "", "", ""},
      // HTTP_PROXY is never read: a CGI server sets it from a request header.
      {{"HTTP_PROXY=http://upper:1", "http_proxy=http://lower:1"}, "http://lower:1", "", ""},
      {{"HTTP_PROXY=http://upper:1"}, "", "", ""},
      {{"https_proxy=http://lower:2", "HTTPS_PROXY=http://upper:2"}, "", "http://lower:2", ""},
      {{"HTTPS_PROXY=http://upper:2"}, "", "http://upper:2", ""},
      // all_proxy stands in for a scheme without its own; an empty variable
      // counts as unset.
      {{"ALL_PROXY=http://all:3", "https_proxy="}, "http://all:3", "http://all:3", ""},
      {{"all_proxy=http://lower:3", "ALL_PROXY=http://upper:3", "http_proxy=http://own:1"},
       "http://own:1",
       "http://lower:3",
       ""},
      {{"NO_PROXY=upper.example", "no_proxy=lower.example"}, "", "", "lower.example"},
      {{"no_proxy=", "NO_PROXY=upper.example"}, "", "", "upper.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env));
    const auto proxy = platform::http::ProxySettings::from(platform::Environment(c.env, "/"));
    EXPECT_EQ(proxy.proxyFor("http"), c.http);
    EXPECT_EQ(proxy.proxyFor("https"), c.https);
    EXPECT_EQ(proxy.noProxy, c.noProxy);
  }
}

// The proxy comes from the settings alone: one set only in the process's
// environment is never used, and NO_PROXY of the settings sends a host past
// the proxy.
TEST(HttpSend, TakesTheProxyFromItsSettingsOnly) {
  httptest::RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied");
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  testsupport::FakeServer direct([](const testsupport::RecordedRequest& request) {
    if (request.target == "/away")
      return testsupport::redirectReply("http://functions.invalid/next");
    return testsupport::Reply{200, "direct", "text/plain", {}};
  });
  httptest::ScopedEnv processProxy("http_proxy", proxyUrl.c_str());
  httptest::ScopedEnv processAll("ALL_PROXY", proxyUrl.c_str());
  httptest::ScopedEnv noProxy("no_proxy", nullptr);
  httptest::ScopedEnv noProxyUpper("NO_PROXY", nullptr);
  auto settingsOf = [](std::vector<std::string> env) {
    return platform::http::ClientSettings{
        .proxy = platform::http::ProxySettings::from(platform::Environment(std::move(env), "/"))};
  };

  auto proxied = Client(settingsOf({"http_proxy=" + proxyUrl}))
                     .send(makeRequest("GET", "http://functions.invalid/list"));
  ASSERT_TRUE(proxied.has_value()) << proxied.error().message;
  EXPECT_EQ(proxied->body, "proxied");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(httptest::parseWire(proxy.requests()[0]).requestLine,
            "GET http://functions.invalid/list HTTP/1.1");

  for (const auto& env :
       {std::vector<std::string>{},
        std::vector<std::string>{"http_proxy=" + proxyUrl, "NO_PROXY=127.0.0.1"}}) {
    SCOPED_TRACE(testing::PrintToString(env));
    auto response = Client(settingsOf(env)).send(makeRequest("GET", direct.url() + "/list"));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->body, "direct");
  }
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(direct.requests().size(), 2u);

  // Each hop of a redirect picks its own way: past the proxy to the loopback
  // host, through it to the next.
  auto redirected = Client(settingsOf({"http_proxy=" + proxyUrl, "no_proxy=127.0.0.1"}))
                        .send(makeRequest("GET", direct.url() + "/away"));
  ASSERT_TRUE(redirected.has_value()) << redirected.error().message;
  EXPECT_EQ(redirected->body, "proxied");
  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_EQ(httptest::parseWire(proxy.requests()[1]).requestLine,
            "GET http://functions.invalid/next HTTP/1.1");
}

// A host with non-ASCII characters travels in its ASCII form whatever the
// process's locale (libcurl alone refuses it under "C"), and so does one that
// a redirect names; the request keeps its URL as given, and a host with no
// ASCII form fails.
TEST(HttpSend, SendsANonAsciiHostInItsAsciiForm) {
  httptest::RawServer proxy(
      "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://été.test/b\r\n"
      "Content-Length: 0\r\n\r\n");
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  const Client client(
      platform::http::ClientSettings{.proxy = platform::http::ProxySettings::from(
                                         platform::Environment({"http_proxy=" + proxyUrl}, "/"))});
  const std::string typed = "http://user:pw@Bücher.test:8080/a?q=ü";
  auto request = Request::create("GET", typed);
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->url(), typed);
  auto response = client.send(*request);
  ASSERT_FALSE(response.has_value());  // the redirect's target answers alike: too many hops
  const auto requests = proxy.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_THAT(httptest::parseWire(requests[0]).requestLine,
              testing::StartsWith("GET http://xn--bcher-kva.test:8080/a?q="));
  EXPECT_EQ(httptest::parseWire(requests[1]).requestLine, "GET http://xn--t-9fab.test/b HTTP/1.1");

  // A failure names the host as typed, not the form libcurl was given.
  auto unknown = Client().send(makeRequest("GET", "http://bücher.invalid/"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "Could not resolve host: bücher.invalid");

  auto refused = Request::create("GET", "http://été\uFFFF.test/");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "invalid URL: Bad hostname");
}

// --- What comes back -------------------------------------------------------

TEST(HttpSend, ReturnsEveryStatusAsAResponse) {
  struct Case {
    int status;
    std::string body;
  };
  // 3xx answers without a Location are not redirects to follow.
  const Case cases[] = {
      {200, "[]"},        {201, "{\"ok\":true}"}, {204, ""},       {301, "moved"}, {304, ""},
      {307, "temporary"}, {400, "{\"error\":1}"}, {401, "denied"}, {404, ""},      {500, "oops"},
      {503, "busy"}};
  testsupport::FakeServer server;
  for (const Case& c : cases) {
    server.setReply(testsupport::Reply{
        c.status, c.body, "text/plain", {{"X-Status", std::to_string(c.status)}}});
    auto response = Client().send(makeRequest("GET", server.url() + "/any"));
    ASSERT_TRUE(response.has_value()) << c.status << ": " << response.error().message;
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body) << c.status;
    EXPECT_EQ(response->header("x-status"), std::to_string(c.status));
  }
}

TEST(HttpSend, KeepsOnlyTheFinalResponseHeadersAndBody) {
  struct Case {
    std::string name;
    std::string reply;
    std::string body;
    std::string present;
    std::string absent;
  };
  const Case cases[] = {
      {"interim 100 before the answer",
       "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
       "HTTP/1.1 200 OK\r\nX-Final: 1\r\nContent-Length: 2\r\n\r\nok",
       "ok", "X-Final", "X-Interim"},
      {"chunked body with a trailer",
       "HTTP/1.1 200 OK\r\nX-Final: 1\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n4\r\ndefg\r\n0\r\nX-Trailer: 1\r\n\r\n",
       "abcdefg", "X-Final", "X-Trailer"},
      {"body until the connection closes",
       "HTTP/1.1 200 OK\r\nX-Final: 1\r\nConnection: close\r\n\r\nto the end", "to the end",
       "X-Final", "Content-Length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httptest::RawServer server(c.reply);
    auto response = Client().send(makeRequest("GET", server.url("/")));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(response->header(c.present), "1");
    EXPECT_EQ(response->header(c.absent), "");
  }
}

TEST(HttpSend, ReportsFailuresBeforeAResponseAsSendAndAfterItAsReadWithTheStatus) {
  struct Case {
    std::string name;
    std::string reply;
    Kind kind;
    int status;
    std::string partialBody{};  // what had arrived of the body
  };
  const Case cases[] = {
      {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",
       Kind::kRead, 200, "short"},
      {"error body shorter than its length",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\n{\"err", Kind::kRead, 404, "{\"err"},
      {"broken chunked encoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       Kind::kRead, 200},
      {"chunked body cut short",
       "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", Kind::kRead, 201,
       "abc"},
      {"gzip body that does not decode",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!",
       Kind::kRead, 200},
      {"connection closed without an answer", "", Kind::kSend, 0},
      {"connection closed inside the headers", "HTTP/1.1 200 OK\r\nContent-Len", Kind::kSend, 0},
      {"only an interim answer", "HTTP/1.1 100 Continue\r\n\r\n", Kind::kSend, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httptest::RawServer server(c.reply);
    auto response = Client().send(makeRequest("GET", server.url("/")));
    ASSERT_FALSE(response.has_value()) << "status " << response->status;
    EXPECT_EQ(response.error().kind, c.kind);
    EXPECT_EQ(response.error().status, c.status);
    EXPECT_EQ(response.error().body, c.partialBody);
    EXPECT_FALSE(response.error().message.empty());
  }
}

TEST(HttpSend, ConnectionRefusedIsASendFailureWithLibcurlsMessage) {
  const testsupport::RefusedPort refused;
  auto response = Client().send(makeRequest("GET", refused.url() + "/"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, Kind::kSend);
  EXPECT_EQ(response.error().status, 0);
  // The detailed text names the port; the bare error code's text would not.
  EXPECT_THAT(response.error().message, HasSubstr("port " + std::to_string(refused.port())));
}

// A throwaway self-signed certificate: no client may trust it.
constexpr const char* kSelfSignedKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgxXnLg+KeNZUbLg4W
RSFEEIdjB3bIGkxvVkqi9I+LVkKhRANCAATjVeXonrG3shjIGIe7CgFhFGAZBDJG
gZ1/gO0GbJzjcA/EZYEyWZcilaPqMbEe8M34UfXD2scHfeqf5LuaEfTX
-----END PRIVATE KEY-----
)";
constexpr const char* kSelfSignedCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBfjCCASWgAwIBAgIUFSnHTAGiuXGMV1w15uXQ93R78+owCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNTIzMzUxMloYDzIxMjYxMTIx
MjMzNTEyWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAATjVeXonrG3shjIGIe7CgFhFGAZBDJGgZ1/gO0GbJzjcA/EZYEyWZci
laPqMbEe8M34UfXD2scHfeqf5LuaEfTXo1MwUTAdBgNVHQ4EFgQUb5GNO5VxO+UV
cwGGO4yj78LEBGEwHwYDVR0jBBgwFoAUb5GNO5VxO+UVcwGGO4yj78LEBGEwDwYD
VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNHADBEAiAsxFMreJvqUWmiX/3DAiel
Hyi6py2/rlMZpyh9lbEjuAIgKIeYtIq/4/R53IxDHVxalaaxG2HtXvv9ALTybnW+
Tm4=
-----END CERTIFICATE-----
)";

TEST(HttpSend, VerifiesTlsCertificates) {
  const auto directory =
      std::filesystem::temp_directory_path() / ("zolvi-http-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  std::ofstream(directory / "key.pem") << kSelfSignedKey;
  std::ofstream(directory / "cert.pem") << kSelfSignedCertificate;
  httplib::SSLServer server((directory / "cert.pem").c_str(), (directory / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  bool reached = false;
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    reached = true;
    res.set_content("secret data", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();  // a stop before it would be lost

  auto response = Client().send(
      makeRequest("GET", "https://127.0.0.1:" + std::to_string(port) + "/", "", {{"apiKey", "k"}}));
  server.stop();
  thread.join();
  std::filesystem::remove_all(directory);

  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, Kind::kSend);
  EXPECT_THAT(response.error().message, HasSubstr("certificate"));
  EXPECT_FALSE(reached);
}

// --- Content codings -------------------------------------------------------

TEST(HttpSend, DecodesGzipItOfferedAndDropsTheCodingHeaders) {
  const std::string text = "[{\"slug\":\"hello\"}]" + std::string(10000, ' ');
  // Content codings are names without regard to case; x-gzip is gzip's old name.
  for (const std::string coding : {"gzip", "GZip", "x-gzip"}) {
    SCOPED_TRACE(coding);
    testsupport::FakeServer server;
    server.setReply(testsupport::Reply{
        200, httptest::gzip(text), "application/octet-stream", {{"Content-Encoding", coding}}});
    auto response =
        Client().send(makeRequest("GET", server.url() + "/list", "", {{"apiKey", "k"}}));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->body, text);
    EXPECT_EQ(response->header("Content-Encoding"), "");
    EXPECT_EQ(response->header("Content-Length"), "");
    EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip");
  }
}

TEST(HttpSend, PassesEveryCodingButGzipThroughAsItCame) {
  struct Case {
    std::string coding;
    std::string body;
  };
  const Case cases[] = {
      {"br", httptest::brotli("a brotli body that was not offered")},
      {"deflate", "deflate bytes"},
      {"identity", "plain"},
      {"gzip, br", "two codings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coding);
    testsupport::FakeServer server;
    server.setReply(testsupport::Reply{
        200, c.body, "application/octet-stream", {{"Content-Encoding", c.coding}}});
    auto response = Client().send(makeRequest("GET", server.url() + "/any"));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(response->header("Content-Encoding"), c.coding);
    EXPECT_EQ(response->header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip");
  }
}

TEST(HttpSend, HandsTheBodyThroughUndecodedWhenTheRequestSetsAcceptEncoding) {
  struct Case {
    std::string coding;
    std::string body;
  };
  const Case cases[] = {
      {"gzip", httptest::gzip("bundle bytes")},
      {"br", std::string("\x8b\x05\x80hello\x03", 9)},
      {"br", "not brotli at all"},  // no decoder may even look at it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coding);
    testsupport::FakeServer server;
    server.setReply(testsupport::Reply{
        200, c.body, "application/octet-stream", {{"Content-Encoding", c.coding}}});
    auto response = Client().send(makeRequest("GET", server.url() + "/body", "",
                                              {{"apiKey", "k"}, {"Accept-Encoding", "br, gzip"}}));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(response->header("Content-Encoding"), c.coding);
    const testsupport::RecordedRequest received = server.requests().at(0);
    EXPECT_EQ(received.headers.count("Accept-Encoding"), 1u);
    EXPECT_EQ(received.header("Accept-Encoding"), "br, gzip");
  }
}

// What the transport answers a GET that offers "br, gzip" itself and asks
// for the body of a 200 decoded on arrival, checking that the offer went out
// as the request's own.
platform::Result<platform::http::Response> sendAskingForDecoding(const std::string& reply) {
  constexpr size_t kBound = 1 << 20;
  httptest::RawServer server(reply);
  auto request = makeRequest("GET", server.url("/"), "", {{"Accept-Encoding", "br, gzip"}});
  request.setDecodesOkBodyOnArrival(true);
  auto response = Client(platform::http::ClientSettings{.maxBodySize = kBound}).send(request);
  const auto requests = server.requests();
  EXPECT_EQ(requests.size(), 1u);
  if (!requests.empty()) {
    EXPECT_EQ(httptest::parseWire(requests[0]).values("Accept-Encoding"),
              std::vector<std::string>{"br, gzip"});
  }
  return response;
}

std::string codedReply(const std::string& statusLine, const std::string& coding,
                       const std::string& body, size_t length) {
  return "HTTP/1.1 " + statusLine + "\r\nContent-Encoding: " + coding +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + body;
}

std::string codedReply(const std::string& statusLine, const std::string& coding,
                       const std::string& body) {
  return codedReply(statusLine, coding, body, body.size());
}

const std::string kCodedText = "bundle bytes " + std::string(100000, 'z');

// Exactly what decodeBody would make of the body of a 200, to the bound;
// any other status or coding comes as it was sent, with its coding headers.
TEST(HttpSend, DecodesTheBodyOfA200OnArrivalWhenTheRequestAsks) {
  const std::string brotli = httptest::brotli(kCodedText);
  const std::string gzipped = httptest::gzip(kCodedText);
  struct Case {
    std::string name;
    std::string reply;
    std::string body;
    std::string coding;  // the Content-Encoding left on the response: none once decoded
  };
  const Case cases[] = {
      {"br", codedReply("200 OK", "br", brotli), kCodedText, ""},
      {"gzip in capitals", codedReply("200 OK", "GZIP", gzipped), kCodedText, ""},
      {"br decoding to the bound", codedReply("200 OK", "br", testsupport::brotliOfZeros(1 << 20)),
       std::string(1 << 20, '\0'), ""},
      {"not found", codedReply("404 Not Found", "gzip", gzipped), gzipped, "gzip"},
      {"no coding that is undone", codedReply("200 OK", "x-gzip", gzipped), gzipped, "x-gzip"},
      {"a list of codings", codedReply("200 OK", "br, gzip", brotli), brotli, "br, gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = sendAskingForDecoding(c.reply);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_TRUE(response->body == c.body);
    EXPECT_EQ(response->header("Content-Encoding"), c.coding);
    EXPECT_EQ(response->header("Content-Length").empty(), c.coding.empty());
  }
}

// A body that does not decode fails with the decoder's kind, a broken
// transfer as a read failure; either way with the status and the body as far
// as it arrived.
TEST(HttpSend, ReportsWhyABodyDecodedOnArrivalIsNotWhole) {
  const std::string brotli = httptest::brotli(kCodedText);
  const std::string gzipped = httptest::gzip(kCodedText);
  struct Case {
    std::string name;
    std::string reply;
    Kind kind;
    std::string error;    // empty: the transport's own words
    std::string decoded;  // the error's body is a beginning of it
  };
  const Case cases[] = {
      {"gzip, empty body", codedReply("200 OK", "gzip", ""), Kind::kOpen,
       "gzip: unexpected end of input", ""},
      {"gzip, no gzip at all", codedReply("200 OK", "gzip", "plain text"), Kind::kOpen,
       "gzip: invalid header", ""},
      {"gzip, cut short", codedReply("200 OK", "gzip", gzipped.substr(0, gzipped.size() / 2)),
       Kind::kDecode, "gzip: unexpected end of input", kCodedText},
      {"br, trailing bytes", codedReply("200 OK", "br", brotli + "extra"), Kind::kDecode,
       "brotli: trailing data after end of stream", kCodedText},
      {"br bomb", codedReply("200 OK", "br", testsupport::brotliOfZeros((1 << 20) + 1)),
       Kind::kDecode, "decoded response body exceeds the limit of 1 MiB",
       std::string(1 << 20, '\0')},
      {"past the bound as received, in no coding that is undone",
       codedReply("200 OK", "identity", std::string((1 << 20) + 1, 'a')), Kind::kRead,
       "response body exceeds the limit of 1 MiB", std::string(1 << 20, 'a')},
      {"connection closed inside a br body", codedReply("200 OK", "br", brotli, brotli.size() + 10),
       Kind::kRead, "", kCodedText},
      {"connection closed inside the body of a 500", codedReply("500 Oops", "br", "{\"err", 50),
       Kind::kRead, "", "{\"err"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = sendAskingForDecoding(c.reply);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, c.kind);
    EXPECT_EQ(response.error().status, std::stoi(c.reply.substr(9, 3)));  // "HTTP/1.1 NNN"
    EXPECT_TRUE(c.decoded.starts_with(response.error().body));
    if (!c.error.empty()) {
      EXPECT_EQ(response.error().message, c.error);
    }
  }
}

// The answer to a HEAD has no body, so there is nothing to decode.
TEST(HttpSend, DecodesNothingForAHeadThatAsks) {
  httptest::RawServer server(
      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 20\r\n\r\n");
  auto request = makeRequest("HEAD", server.url("/"), "", {{"Accept-Encoding", "gzip"}});
  request.setDecodesOkBodyOnArrival(true);
  auto response = Client().send(request);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(response->header("Content-Encoding"), "gzip");
}

// --- Bounds ---------------------------------------------------------------

TEST(HttpSend, RefusesABodyPastTheBoundOrOneThatDoesNotDecodeAsAReadFailure) {
  constexpr size_t kBound = 1 << 20;
  const std::string atBound(kBound, 'a');
  const std::string gzipped = httptest::gzip(atBound);
  auto reply = [](const std::string& headers, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body;
  };
  auto sized = [&](const std::string& body, const std::string& coding = "") {
    return reply((coding.empty() ? "" : "Content-Encoding: " + coding + "\r\n") +
                     "Content-Length: " + std::to_string(body.size()) + "\r\n",
                 body);
  };
  struct Case {
    std::string name;
    std::string reply;
    std::string error;  // empty: the whole body arrives
  };
  const Case cases[] = {
      {"body at the bound", sized(atBound), ""},
      {"gzip body decoding to the bound", sized(gzipped, "gzip"), ""},
      {"body past the bound", sized(atBound + "b"), "response body exceeds the limit of 1 MiB"},
      {"body without length until the connection closes",
       reply("Connection: close\r\n", std::string(3 * kBound, 'x')),
       "response body exceeds the limit of 1 MiB"},
      {"gzip bomb", sized(httptest::gzip(std::string(64 * kBound, '\0')), "gzip"),
       "decoded response body exceeds the limit of 1 MiB"},
      {"no gzip", sized("not gzip!", "gzip"), "gzip: invalid header"},
      {"gzip cut short", sized(gzipped.substr(0, gzipped.size() - 3), "gzip"),
       "gzip: unexpected end of input"},
  };
  const Client client(platform::http::ClientSettings{.maxBodySize = kBound});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httptest::RawServer server(c.reply);
    auto response = client.send(makeRequest("GET", server.url("/")));
    if (c.error.empty()) {
      ASSERT_TRUE(response.has_value()) << response.error().message;
      EXPECT_TRUE(response->body == atBound);
      continue;
    }
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::kRead);
    EXPECT_EQ(response.error().status, 200);
    EXPECT_EQ(response.error().message, c.error);
  }
}

// A transfer that moves less than the stall bytes in the stall time fails,
// whether nothing moves or a byte trickles in now and then.
TEST(HttpSend, FailsATransferThatMovesTooLittleInTheStallTime) {
  using AfterReply = httptest::RawServer::AfterReply;
  struct Case {
    std::string name;
    std::string reply;  // sent before the server falls silent or trickles
    AfterReply after;
    Kind kind;
    int status;
  };
  const Case cases[] = {
      {"no answer", "", AfterReply::kHoldOpen, Kind::kSend, 0},
      {"body stops halfway", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       AfterReply::kHoldOpen, Kind::kRead, 200},
      {"body trickles", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc",
       AfterReply::kTrickle, Kind::kRead, 200},
      {"head trickles", "HTTP/1.1 200 OK\r\nX-Slow: ", AfterReply::kTrickle, Kind::kSend, 0},
  };
  const Client client(platform::http::ClientSettings{.stallTimeout = std::chrono::seconds(1)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httptest::RawServer server(c.reply, c.after);
    const auto start = std::chrono::steady_clock::now();
    auto response = client.send(makeRequest("GET", server.url("/")));
    ASSERT_FALSE(response.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(response.error().kind, c.kind);
    EXPECT_EQ(response.error().status, c.status);
    EXPECT_EQ(response.error().message,
              "less than 1 KiB received or sent in 1 second (transfer stalled)");
  }
}

TEST(HttpSend, CarriesLargeBodiesBothWaysByteForByte) {
  const std::string upload = randomBytes(24 << 20);
  testsupport::FakeServer server([](const testsupport::RecordedRequest& request) {
    return testsupport::Reply{200, request.body, "application/octet-stream", {}};
  });
  auto response = Client().send(makeRequest("POST", server.url() + "/echo", upload,
                                            {{"Content-Type", "application/octet-stream"}}));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->body.size(), upload.size());
  EXPECT_TRUE(response->body == upload);
}

}  // namespace
