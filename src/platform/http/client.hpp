#pragma once

// HTTP on libcurl: one easy handle per request, redirects followed by our own
// loop so that credentials never travel to another host.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.hpp"
#include "platform/environment.hpp"
#include "platform/error.hpp"
#include "platform/http/content_decoder.hpp"

namespace platform::http {

struct Header {
  std::string name;
  std::string value;
};

class Request {
 public:
  // Validates the URL before anything is sent; a URL that does not parse is an
  // error of kind kBuild. The body is moved in and handed to libcurl without a further copy.
  static Result<Request> create(std::string method, std::string url, std::string body = {});
  // A body that is the concatenation of `bodyPieces`, sent piece after piece
  // with its exact length, so that a large body made of parts (a form and its
  // files) never has to be joined into one buffer.
  static Result<Request> create(std::string method, std::string url, std::vector<Bytes> bodyPieces);

  // Sets a header, replacing any header of the same name (any letter case).
  void setHeader(std::string name, std::string value);

  // For a request that sets its own Accept-Encoding: the body of a final
  // answer of status 200 whose Content-Encoding makeDecoder undoes ("gzip" or
  // "br" in any letter case) is decoded as it arrives, to at most the
  // transport's body bound, so the coded body is never held whole. Any other
  // status or coding leaves the body as it came. Without an Accept-Encoding
  // of the request's own, the transport's gzip handling applies instead.
  void setDecodesOkBodyOnArrival(bool decodes) { decodesOkBodyOnArrival_ = decodes; }
  bool decodesOkBodyOnArrival() const { return decodesOkBodyOnArrival_; }

  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  // The body in order; no piece is empty, and an empty body has none.
  const std::vector<Bytes>& bodyPieces() const { return bodyPieces_; }
  std::size_t bodySize() const;
  const std::vector<Header>& headers() const { return headers_; }

 private:
  Request(std::string method, std::string url, std::vector<Bytes> bodyPieces);
  std::string method_;
  std::string url_;
  std::vector<Bytes> bodyPieces_;
  std::vector<Header> headers_;
  bool decodesOkBodyOnArrival_ = false;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;  // of the final response, in arrival order
  // gzip decoded unless the request set Accept-Encoding; decoded on arrival
  // when the request asks for it (Request::setDecodesOkBodyOnArrival)
  std::string body;

  // First header of that name, any letter case; empty when absent.
  std::string header(std::string_view name) const;
};

// The proxies of a run, read from its environment by libcurl's own rules but
// never from the process's: libcurl is told every value, an empty one
// included, so that it looks up no variable by itself.
struct ProxySettings {
  std::string http;     // http_proxy (lower case only: CGI servers set HTTP_PROXY from a header)
  std::string https;    // https_proxy, else HTTPS_PROXY
  std::string all;      // all_proxy, else ALL_PROXY: for a scheme without its own
  std::string noProxy;  // no_proxy, else NO_PROXY: hosts reached directly

  // The first of each list that is set and not empty wins, as in libcurl.
  static ProxySettings from(const Environment& environment);
  // The proxy for a URL of `scheme` ("http" or "https"); empty for none.
  const std::string& proxyFor(std::string_view scheme) const;
};

struct ClientSettings {
  // A body larger than this, as received or once decoded, is a read failure.
  std::size_t maxBodySize = kMaxBodySize;
  // A transfer during which less than stallBytes move either way in
  // stallTimeout fails, so an answer that trickles ends as a silent one does;
  // there is no overall time-out, so a long upload that keeps moving goes on.
  std::chrono::seconds stallTimeout{60};
  std::size_t stallBytes = 1024;
  // None by default: a client made without them reaches every host directly.
  ProxySettings proxy{};
};

// What sends requests: the libcurl Client below, or a test's stand-in.
class Transport {
 public:
  Transport() = default;
  Transport(const Transport&) = default;
  Transport& operator=(const Transport&) = default;
  Transport(Transport&&) = default;
  Transport& operator=(Transport&&) = default;
  virtual ~Transport() = default;

  // Any status is a Response. Without one, the error is of kind kSend (no
  // answer) or kRead (an answer whose body could not be read whole: its
  // status, and its body as far as it arrived, decoded if it is decoded). A
  // body decoded on arrival at the request's asking that does not decode, or
  // decodes past the bound, fails with the decoder's kind instead (kOpen or
  // kDecode, see content_decoder.hpp), with its status and body all the same.
  virtual Result<Response> send(const Request& request) const = 0;
  // The bound on a body, as received or once decoded; a caller that decodes
  // a body itself holds it to the same bound.
  virtual std::size_t maxBodySize() const = 0;
};

// Default settings: TLS verification on, only http and https, the proxies of
// the settings (none unless given), no overall time-out, gzip offered and
// decoded unless the request sets its own Accept-Encoding, at most 10
// redirects.
class Client : public Transport {
 public:
  Client();
  explicit Client(ClientSettings settings);

  const ClientSettings& settings() const { return settings_; }
  std::size_t maxBodySize() const override { return settings_.maxBodySize; }

  // Sends exactly the request's headers, in order and with their names as
  // given, besides libcurl's Host, Accept, Accept-Encoding and Content-Length.
  // Any status is a Response. Only gzip is decoded here (libcurl decodes
  // nothing), and what a request asks to have decoded on arrival: a body in any
  // other coding arrives as it came, with its Content-Encoding. A decoded body
  // comes without the Content-Encoding and Content-Length headers that
  // described it on the wire. Redirects: 303 repeats the request as a GET
  // without body (a HEAD stays a HEAD); 301, 302, 307 and 308 repeat it with
  // its method and body; from the first hop that leaves the scheme, host and
  // port of the request's URL on, the apiKey and Authorization headers stay
  // behind. A redirect that would take a body to another origin, and one from
  // https to http, fails the request (kind kSend) instead. Every hop picks its
  // proxy by its own scheme. A host with non-ASCII characters travels in its
  // ASCII form; the request keeps the URL as given. A header whose name is
  // no token or whose value holds a line break fails before anything is sent.
  Result<Response> send(const Request& request) const override;

 private:
  ClientSettings settings_;
};

// "host:port" of the server an http or https URL reaches, the host as typed
// and the port the scheme's own where the URL names none; nothing for a URL
// that does not parse.
std::optional<std::string> hostAndPort(const std::string& url);

// libcurl's global set-up; call once at program start before any thread runs.
void globalInit();

}  // namespace platform::http
