#include "instance/server.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "instance/http/request_target.hpp"
#include "instance/store/sha256.hpp"

namespace zolvi::instance {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Each request runs on one worker thread from routing to logging, so the
// start time can wait there for the logger.
thread_local std::optional<SteadyClock::time_point> requestStart;

// Answers leave exactly as the Api built them. Given a plain body, httplib
// compresses JSON by itself whenever Accept-Encoding mentions br or gzip (q=0
// included), and a client that asks for a compressed bundle takes the error
// answer of a failed download as it comes; a body handed over through a
// content provider of known length is sent unchanged.
void write(httplib::Response& out, ApiResponse response) {
  out.status = response.status;
  for (const auto& [name, value] : response.headers) out.set_header(name, value);
  if (response.body.empty()) return out.set_content("", response.contentType);
  auto body = std::make_shared<const std::string>(std::move(response.body));
  out.set_content_provider(body->size(), response.contentType,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset,
                                               std::min(length, body->size() - offset));
                           });
}

// Wording for the answers httplib gives on its own (unparseable requests).
std::string_view reasonFor(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "no such endpoint";
    case 413:
      return "request body too large";
    case 414:
      return "request URI too long";
    default:
      return "request failed";
  }
}

// A request without either header has no body, whatever its method.
bool hasBody(const httplib::Request& request) {
  return request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
}

// Several Accept-Encoding lines count as one list.
std::string acceptedEncodings(const httplib::Request& request) {
  std::string list;
  const auto count = request.get_header_value_count("Accept-Encoding");
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += ", ";
    list += request.get_header_value("Accept-Encoding", i);
  }
  return list;
}

}  // namespace

InstanceServer::InstanceServer(Store& store, AccessLog& log, ServerSettings settings,
                               Listener::Clock clock)
    : api_(store, log, settings.target),
      log_(log),
      settings_(std::move(settings)),
      listener_(
          ListenerSettings{settings_.headerTimeout, settings_.maxBodyBytes,
                           settings_.maxHeldBodyBytes},
          [this](ArrivedRequest request) { return server_.answer(std::move(request)); },
          [this](const Refusal& refusal, std::chrono::milliseconds elapsed) {
            return refuse(refusal, elapsed);
          },
          [this](const RequestHead& head) { return screen(head); }, std::move(clock)) {
  installHandlers();
}

void InstanceServer::installHandlers() {
  // The listener refuses larger bodies before any handler runs; this only
  // keeps httplib's own reading within the same bound.
  server_.set_payload_max_length(settings_.maxBodyBytes);

  // "[\s\S]*" rather than ".*": a decoded path may hold a line break.
  const std::string everything = R"([\s\S]*)";
  const auto plain = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response, nullptr);
  };
  const auto withBody = [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) {
    handle(request, response, &reader);
  };
  server_.Get(everything, plain);
  server_.Options(everything, plain);
  server_.Post(everything, withBody);
  server_.Put(everything, withBody);
  server_.Patch(everything, withBody);
  server_.Delete(everything, withBody);

  server_.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = SteadyClock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // httplib's own refusals come without a Content-Type; the Api's always have one.
  server_.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.has_header("Content-Type")) {
      write(response, errorResponse(response.status, reasonFor(response.status)));
    }
  });
  server_.set_exception_handler([this](const httplib::Request&, httplib::Response& response,
                                       const std::exception_ptr& error) {
    std::string what = "unknown exception";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    log_.problem("request failed with an exception: " + what);
    write(response, errorResponse(500, "internal error"));
  });
  server_.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    std::int64_t elapsed = 0;
    if (requestStart) {
      elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - *requestStart)
              .count();
      requestStart.reset();
    }
    // httplib fills the path only once the request line parsed; before that,
    // method and target may be any bytes the client sent, a body's included.
    const bool parsed = !request.path.empty();
    log_.request(parsed ? request.method : "", parsed ? request.target : "", response.status,
                 elapsed);
  });
}

// Exactly one apiKey field, with the right value; nothing of the body has
// been read yet.
std::optional<Refusal> InstanceServer::screen(const RequestHead& head) const {
  const auto keys = head.values("apiKey");
  if (keys.size() == 1 && constantTimeEquals(keys.front(), settings_.key)) return std::nullopt;
  return Refusal{401, "missing or wrong API key", head.method, head.target};
}

namespace {

// Parts up to this size grow as strings do; larger ones take their room at once.
constexpr std::size_t kSmallPart = std::size_t{1} << 20;

// The length the listener gave every body it passed on.
std::uint64_t declaredLength(const httplib::Request& request) {
  const auto text = request.get_header_value("Content-Length");
  std::uint64_t length = 0;
  std::from_chars(text.data(), text.data() + text.size(), length);
  return length;
}

// Growing a string copies it into a buffer twice the size, which for a file
// of most of the body would hold it twice over. A large part therefore takes
// all the room the rest of the body could fill, once: room left unused is
// address space, never touched.
void appendToPart(std::string& content, std::string_view data, std::uint64_t bodyLeft) {
  const std::size_t needed = content.size() + data.size();
  if (needed > content.capacity() && needed > kSmallPart) {
    content.reserve(content.size() + static_cast<std::size_t>(bodyLeft));
  }
  content.append(data);
}

// A part that left more room unused than it filled gives it back; the copy
// this takes is of the smaller half.
void finishPart(std::string& content) {
  if (content.capacity() > kSmallPart && content.capacity() - content.size() > content.size()) {
    content.shrink_to_fit();
  }
}

// Reads the body in full: a multipart form into its parts, any other body as
// it is. False when it could not be read, or the form's parser rejected it.
bool readBody(const httplib::Request& request, const httplib::ContentReader& reader,
              ApiRequest& into) {
  const std::uint64_t length = declaredLength(request);
  if (!request.is_multipart_form_data()) {
    into.body.reserve(static_cast<std::size_t>(length));
    return reader([&](const char* data, std::size_t size) {
      into.body.append(data, size);
      return true;
    });
  }
  into.multipart = true;
  std::uint64_t taken = 0;  // part contents so far; the rest of the body is at most length - taken
  const bool read = reader(
      [&](const httplib::MultipartFormData& part) {
        if (!into.parts.empty()) finishPart(into.parts.back().content);
        into.parts.push_back(FormPart{part.name, part.filename, {}});
        return true;
      },
      [&](const char* data, std::size_t size) {
        if (into.parts.empty()) return true;
        appendToPart(into.parts.back().content, std::string_view(data, size),
                     length - std::min(taken, length));
        taken += size;
        return true;
      });
  if (!into.parts.empty()) finishPart(into.parts.back().content);
  return read;
}

}  // namespace

// The listener let only requests with the right key and a body within the
// limit through.
void InstanceServer::handle(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader* reader) {
  ApiRequest apiRequest;
  const bool readable = !reader || !hasBody(request) || readBody(request, *reader, apiRequest);
  if (response.status == 413) {
    return write(response,
                 errorResponse(413, "the request body is larger than " +
                                        std::to_string(settings_.maxBodyBytes) + " bytes"));
  }
  if (!readable && !apiRequest.multipart) {
    return write(response, errorResponse(400, "the request body could not be read"));
  }
  apiRequest.malformedForm = !readable;
  apiRequest.method = request.method;
  apiRequest.path = pathSegments(request.target);
  if (request.has_param("slug")) apiRequest.slug = request.get_param_value("slug");
  apiRequest.acceptEncoding = acceptedEncodings(request);
  write(response, api_.handle(std::move(apiRequest)));
}

std::string InstanceServer::refuse(const Refusal& refusal, std::chrono::milliseconds elapsed) {
  log_.request(refusal.method, refusal.target, refusal.status, elapsed.count());
  const auto response = errorResponse(refusal.status, refusal.reason);
  return closingAnswer(response.status, "application/json", response.body);
}

platform::Result<int> InstanceServer::bind(int port) {
  return listener_.bind(settings_.listenAddress, port);
}

bool InstanceServer::run() { return listener_.run(); }

void InstanceServer::stop() { listener_.stop(); }

}  // namespace zolvi::instance
