#include "support/fake_server.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/text/ascii.hpp"

namespace testsupport {
namespace {

using platform::text::equalsIgnoreCase;

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return value;
  }
  return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& entry) { return equalsIgnoreCase(entry.first, name); });
}

std::map<std::string, httplib::MultipartFormData> RecordedRequest::partsByName() const {
  std::map<std::string, httplib::MultipartFormData> byName;
  for (const auto& part : parts) byName[part.name] = part;
  return byName;
}

Reply jsonReply(int status, std::string body) {
  return Reply{status, std::move(body), "application/json", {}};
}

Reply bundleReply(std::string body, const std::string& coding) {
  Reply reply{200, std::move(body), "application/octet-stream", {}};
  if (!coding.empty()) reply.headers.emplace("Content-Encoding", coding);
  return reply;
}

Reply redirectReply(std::string location) {
  return Reply{302, "", "text/plain", {{"Location", std::move(location)}}};
}

std::optional<std::string> bundleSlug(const std::string& target, const std::string& functionsPath) {
  const std::string prefix = functionsPath + "/";
  const std::string suffix = "/body";
  // The length check keeps prefix and suffix from sharing a slash. With functionsPath "/f", the
  // target "/f/body" has 7 characters and matches both, but 7 - 3 - 5 would wrap around;
  // "/f/a/body" has 9 and gives "a".
  if (target.size() < prefix.size() + suffix.size() || !target.starts_with(prefix) ||
      !target.ends_with(suffix)) {
    return std::nullopt;
  }
  return target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
}

FakeServer::FakeServer(std::function<Reply(const RecordedRequest&)> reply)
    : reply_(std::move(reply)) {
  route();
  port_ = server_.bind_to_any_port("127.0.0.1");
  serve();
}

void FakeServer::route() {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Delete(".*", handler);
  server_.Patch(".*", handler);
  server_.set_tcp_nodelay(true);
}

void FakeServer::serve() {
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only takes effect on a running server, so wait for the loop to start.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() {
  // No thread was started if the fixed port stayed taken.
  if (!thread_.joinable()) return;
  // The loop must have ended before the members go, since its handlers use the mutex, the records
  // and the reply function.
  server_.stop();
  thread_.join();
}

void FakeServer::setReply(std::function<Reply(const RecordedRequest&)> reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

void FakeServer::setReply(Reply reply) {
  // The lambda owns its copy of the reply and returns a fresh copy per request, so one setting
  // serves many requests.
  setReply([reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

std::string FakeServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> FakeServer::requests() const {
  // The copy made under the lock lets the caller walk through the list while more requests arrive.
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeServer::handle(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest recorded{request.method, request.target, request.headers, request.body, {}};
  for (const auto& [name, part] : request.files) recorded.parts.push_back(part);
  std::function<Reply(const RecordedRequest&)> reply;
  {
    // Recording comes before answering, so a client that has its response will find its request in
    // requests(). The reply function is copied here and called after the lock is released: it may
    // take its time, or call requests() or setReply() itself, without a deadlock. Calls may
    // overlap when requests do, so state it shares needs its own guard.
    std::lock_guard lock(mutex_);
    requests_.push_back(recorded);
    reply = reply_;
  }
  const Reply answer = reply ? reply(recorded) : jsonReply(200, "[]");
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  response.set_content(answer.body, answer.contentType);
}

}  // namespace testsupport
