#include "instance/server.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "instance/request_target.hpp"
#include "instance/sha256.hpp"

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

struct InstanceServer::Body {
  bool tooLarge = false;
  bool unreadable = false;  // a read error, or a multipart form the parser rejected
};

InstanceServer::InstanceServer(Store& store, AccessLog& log, ServerSettings settings)
    : api_(store, log),
      log_(log),
      settings_(std::move(settings)),
      listener_(
          ListenerSettings{settings_.headerTimeout, settings_.maxBodyBytes},
          [this](std::string request) { return server_.answer(std::move(request)); },
          [this](const Refusal& refusal, std::chrono::milliseconds elapsed) {
            return refuse(refusal, elapsed);
          }) {
  installHandlers();
}

void InstanceServer::installHandlers() {
  // Declared lengths above the limit are refused by httplib before reading;
  // chunked bodies are counted in readBody.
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

bool InstanceServer::keyMatches(const httplib::Request& request) const {
  // httplib compares header names without regard to letter case.
  if (!request.has_header("apiKey")) return false;
  return constantTimeEquals(request.get_header_value("apiKey"), settings_.key);
}

InstanceServer::Body InstanceServer::readBody(const httplib::Request& request,
                                              httplib::Response& response,
                                              const httplib::ContentReader& reader, bool keep,
                                              ApiRequest& into) const {
  // The whole body is always read, also when it is not kept, so that its
  // size is known.
  Body body;
  std::size_t received = 0;
  const auto accept = [&](std::size_t length) {
    received += length;
    if (received > settings_.maxBodyBytes) body.tooLarge = true;
    return keep && !body.tooLarge;
  };
  bool complete = false;
  if (request.is_multipart_form_data()) {
    into.multipart = true;
    complete = reader(
        [&](const httplib::MultipartFormData& part) {
          if (keep && !body.tooLarge) into.parts.push_back(FormPart{part.name, part.filename, {}});
          return true;
        },
        [&](const char* data, std::size_t length) {
          if (accept(length) && !into.parts.empty()) into.parts.back().content.append(data, length);
          return true;
        });
  } else {
    complete = reader([&](const char* data, std::size_t length) {
      if (accept(length)) into.body.append(data, length);
      return true;
    });
  }
  if (response.status == 413) body.tooLarge = true;  // a declared length above the limit
  body.unreadable = !complete && !body.tooLarge;
  return body;
}

void InstanceServer::handle(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader* reader) {
  ApiRequest apiRequest;
  const bool authorized = keyMatches(request);
  Body body;
  if (reader && hasBody(request)) {
    body = readBody(request, response, *reader, authorized, apiRequest);
  }

  if (!authorized) return write(response, errorResponse(401, "missing or wrong API key"));
  if (body.tooLarge) {
    return write(response,
                 errorResponse(413, "the request body is larger than " +
                                        std::to_string(settings_.maxBodyBytes) + " bytes"));
  }
  if (body.unreadable && !apiRequest.multipart) {
    return write(response, errorResponse(400, "the request body could not be read"));
  }
  apiRequest.malformedForm = body.unreadable;
  apiRequest.method = request.method;
  apiRequest.path = pathSegments(request.target);
  if (request.has_param("slug")) apiRequest.slug = request.get_param_value("slug");
  apiRequest.acceptEncoding = acceptedEncodings(request);
  write(response, api_.handle(apiRequest));
}

std::string InstanceServer::refuse(const Refusal& refusal, std::chrono::milliseconds elapsed) {
  log_.request(refusal.method, refusal.target, refusal.status, elapsed.count());
  const auto response = errorResponse(refusal.status, refusal.reason);
  return closingAnswer(response.status, "application/json", response.body);
}

platform::Result<int> InstanceServer::bind(int port) { return listener_.bind(kLoopbackHost, port); }

bool InstanceServer::run() { return listener_.run(); }

void InstanceServer::stop() { listener_.stop(); }

}  // namespace zolvi::instance
