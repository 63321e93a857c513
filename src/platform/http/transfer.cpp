#include "platform/http/transfer.hpp"

#include <algorithm>
#include <array>

#include "platform/http/body_reader.hpp"
#include "platform/http/curl_handles.hpp"
#include "platform/http/response_reader.hpp"
#include "platform/http/token.hpp"
#include "platform/http/url.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/byte_size.hpp"

namespace platform::http::detail {
namespace {

using text::equalsIgnoreCase;

constexpr const char* kProtocols = "http,https";
// Larger than libcurl's defaults: fewer calls per multi-megabyte upload or list.
constexpr long kReceiveBufferSize = 256L << 10;
constexpr long kUploadBufferSize = 1L << 20;

bool isCredential(std::string_view name) {
  return equalsIgnoreCase(name, "apiKey") || equalsIgnoreCase(name, "Authorization");
}

bool describesBody(std::string_view name) {
  return equalsIgnoreCase(name, "Content-Type") || equalsIgnoreCase(name, "Content-Length");
}

bool hasHeader(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& header) { return equalsIgnoreCase(header.name, name); });
}

// Methods whose request always states a length, even an empty body's.
bool alwaysHasBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// The header lines of one hop. Blank entries switch off what libcurl would add
// on its own: a form Content-Type for a body and "Expect: 100-continue" for a
// large one.
Result<HeaderList> headerLines(const Request& request, const Hop& hop) {
  HeaderList list;
  auto append = [&list](const std::string& line) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr) return false;
    (void)list.release();  // the same list, whose head is new only after the first line
    list.reset(longer);
    return true;
  };
  bool hasContentType = false;
  for (const Header& header : request.headers()) {
    if (hop.dropCredentials && isCredential(header.name)) continue;
    if (!hop.sendBody && describesBody(header.name)) continue;
    hasContentType = hasContentType || equalsIgnoreCase(header.name, "Content-Type");
    // "Name;" is libcurl's form for a header sent with an empty value.
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append(line)) return fail("out of memory");
  }
  if (!hasContentType && !append("Content-Type:")) return fail("out of memory");
  if (!hasHeader(request.headers(), "Expect") && !append("Expect:")) return fail("out of memory");
  return list;
}

class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <typename Value>
  Options& set(CURLoption option, Value value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

// A body of one piece is read by libcurl in place; the size keeps NUL bytes
// and makes the length exact, so nothing is sent chunked. A body of several
// pieces is pulled through `body` with its exact length announced just the
// same. Either way a method other than POST is named on top.
void setMethodAndBody(Options& options, const Request& request, const Hop& hop, BodyReader& body) {
  const std::vector<Bytes>& pieces = request.bodyPieces();
  if (hop.sendBody && (!pieces.empty() || alwaysHasBody(hop.method))) {
    const auto size = static_cast<curl_off_t>(request.bodySize());
    if (pieces.size() > 1) {
      options.set(CURLOPT_POST, 1L)
          .set(CURLOPT_READFUNCTION, &BodyReader::onRead)
          .set(CURLOPT_READDATA, static_cast<void*>(&body))
          .set(CURLOPT_SEEKFUNCTION, &BodyReader::onSeek)
          .set(CURLOPT_SEEKDATA, static_cast<void*>(&body));
    } else {
      options.set(CURLOPT_POSTFIELDS, pieces.empty() ? "" : pieces.front().data());
    }
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, size);
    if (hop.method != "POST") options.set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method == "GET") {
    options.set(CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    options.set(CURLOPT_NOBODY, 1L);
  } else {
    options.set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
}

// A request that names its own Accept-Encoding gets the body exactly as the
// server sent it, or decoded on arrival when it asks for that; otherwise gzip
// is offered and undone by the ResponseReader.
bool offersGzip(const Request& request) { return !hasHeader(request.headers(), "Accept-Encoding"); }

BodyDecoding bodyDecoding(const Request& request, const Hop& hop) {
  if (offersGzip(request)) return BodyDecoding::kOfferedGzip;
  // The answer to a HEAD has no body to decode.
  if (request.decodesOkBodyOnArrival() && hop.method != "HEAD") return BodyDecoding::kOkBody;
  return BodyDecoding::kNone;
}

// libcurl decodes nothing: left to itself it would undo every coding it
// knows, brotli included, whatever was offered. Handing it the offer keeps
// the Accept-Encoding line where libcurl writes its own.
void setContentCoding(Options& options, const Request& request) {
  options.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  if (offersGzip(request)) options.set(CURLOPT_ACCEPT_ENCODING, "gzip");
}

// No overall time-out, so that a long upload is never cut off; but a transfer
// that moves less than the stall bytes in the stall time fails. libcurl takes
// a rate in whole bytes per second, rounded up here so that the bytes over
// the whole time are never fewer than asked.
void setStallGuard(Options& options, const ClientSettings& settings) {
  const auto seconds =
      std::max<std::size_t>(1, static_cast<std::size_t>(settings.stallTimeout.count()));
  const std::size_t rate = std::max<std::size_t>(1, (settings.stallBytes + seconds - 1) / seconds);
  options.set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(rate))
      .set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
}

// The proxy follows the scheme of each hop (an https URL redirected to an
// http one changes it). Both options are always set, an empty value meaning
// "none", because libcurl reads the process's own variables for any it is
// not given.
void setProxy(Options& options, const Hop& hop, const ClientSettings& settings) {
  const std::optional<Origin> origin = originOf(hop.url);
  const std::string& proxy = settings.proxy.proxyFor(origin ? origin->scheme : "");
  options.set(CURLOPT_PROXY, proxy.c_str()).set(CURLOPT_NOPROXY, settings.proxy.noProxy.c_str());
}

CURLcode configure(CURL* easy, const Request& request, const Hop& hop,
                   const ClientSettings& settings, curl_slist* headers, BodyReader& body,
                   ResponseReader& reader, char* errorBuffer) {
  Options options(easy);
  options.set(CURLOPT_ERRORBUFFER, errorBuffer)
      .set(CURLOPT_URL, hop.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, kProtocols)
      .set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols)
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_BUFFERSIZE, kReceiveBufferSize)
      .set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize)
      .set(CURLOPT_HTTPHEADER, headers)
      .set(CURLOPT_HEADERFUNCTION, &ResponseReader::onHeader)
      .set(CURLOPT_HEADERDATA, static_cast<void*>(&reader))
      .set(CURLOPT_WRITEFUNCTION, &ResponseReader::onBody)
      .set(CURLOPT_WRITEDATA, static_cast<void*>(&reader));
  setContentCoding(options, request);
  setProxy(options, hop, settings);
  setStallGuard(options, settings);
  setMethodAndBody(options, request, hop, body);
  return options.code();
}

std::string curlMessage(CURLcode code, const char* errorBuffer) {
  std::string_view message(errorBuffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.remove_suffix(1);
  }
  return message.empty() ? curl_easy_strerror(code) : std::string(message);
}

// libcurl reports the low-speed limit as "Operation too slow. Less than N
// bytes/sec transferred the last M seconds"; the same code also stands for a
// connect time-out, which keeps libcurl's text.
bool stalled(CURLcode code, const char* errorBuffer) {
  return code == CURLE_OPERATION_TIMEDOUT &&
         std::string_view(errorBuffer).starts_with("Operation too slow");
}

std::string stallMessage(const ClientSettings& settings) {
  const auto seconds = settings.stallTimeout.count();
  return "less than " + text::byteSize(settings.stallBytes) + " received or sent in " +
         std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") + " (transfer stalled)";
}

Error transferError(CURLcode code, const char* errorBuffer, const ResponseReader& reader,
                    const ClientSettings& settings) {
  if (reader.outOfMemory()) return Error{"out of memory while receiving the response"};
  if (reader.bodyError()) return *reader.bodyError();
  if (stalled(code, errorBuffer)) return Error{stallMessage(settings)};
  return Error{curlMessage(code, errorBuffer)};
}

bool isDecodeFault(ErrorKind kind) {
  return kind == ErrorKind::kOpen || kind == ErrorKind::kDecode;
}

// An answer whose body could not be read whole: its status and what of its
// body arrived go with the cause. It is a read failure, unless the request
// asked for its body decoded and the decoding is what failed.
std::unexpected<Error> readFailure(Error cause, ResponseReader& reader) {
  if (!reader.keepsDecodeKinds() || !isDecodeFault(cause.kind)) cause.kind = ErrorKind::kRead;
  cause.status = reader.status();
  cause.body = std::move(reader.response().body);
  return std::unexpected(std::move(cause));
}

// Once the body is decoded, the response's coding and length describe bytes
// the caller never sees; leaving them would invite decoding twice.
void forgetCoding(Response& response) {
  std::erase_if(response.headers, [](const Header& header) {
    return equalsIgnoreCase(header.name, "Content-Encoding") ||
           equalsIgnoreCase(header.name, "Content-Length");
  });
}

}  // namespace

Result<void> checkHeaders(const std::vector<Header>& headers) {
  for (const Header& header : headers) {
    if (!isToken(header.name)) return fail("invalid header name \"" + header.name + "\"");
    if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return fail("invalid value for header \"" + header.name + "\"");
    }
  }
  return {};
}

Result<Response> exchange(CURL* easy, const Request& request, const Hop& hop,
                          const ClientSettings& settings) {
  auto headers = headerLines(request, hop);
  if (!headers) return sendFailure(headers.error().message);
  // Every option points into this frame (header lines, readers, error buffer,
  // the request's body), so none may stay set once it returns. A reset keeps
  // the handle's open connections for the next hop.
  struct ResetOnExit {
    CURL* easy;
    ~ResetOnExit() { curl_easy_reset(easy); }
  } resetOnExit{easy};
  BodyReader body(request.bodyPieces());  // from the first byte on every hop
  ResponseReader reader(settings.maxBodySize, bodyDecoding(request, hop));
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  if (CURLcode code =
          configure(easy, request, hop, settings, headers->get(), body, reader, errorBuffer.data());
      code != CURLE_OK) {
    return sendFailure(std::string("failed to configure the transfer: ") +
                       curl_easy_strerror(code));
  }
  const CURLcode code = curl_easy_perform(easy);
  if (code != CURLE_OK) {
    Error cause = transferError(code, errorBuffer.data(), reader, settings);
    if (!reader.headersComplete()) return sendFailure(std::move(cause.message));
    return readFailure(std::move(cause), reader);
  }
  // libcurl takes a connection closed inside the header block for its end;
  // an answer cut off there is no response.
  if (!reader.headersComplete()) {
    return sendFailure("connection closed inside the response headers");
  }
  if (auto ended = reader.finish(); !ended) return readFailure(std::move(ended.error()), reader);
  Response response = std::move(reader.response());
  if (reader.decoded()) forgetCoding(response);
  return response;
}

}  // namespace platform::http::detail
