#pragma once

// A loopback HTTP server for end-to-end tests: it records every request it
// receives and answers with whatever the test sets.

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  httplib::Headers headers;
  std::string body;  // empty for a multipart form, whose parts are in `parts`
  std::vector<httplib::MultipartFormData> parts;

  std::string header(const std::string& name) const;  // any letter case; empty if absent
  bool hasHeader(const std::string& name) const;
  // The parts of the form by field name, as the server parsed them on its
  // own; of parts sharing a name, the last.
  std::map<std::string, httplib::MultipartFormData> partsByName() const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  httplib::Headers headers;
};

// A JSON answer with `status`.
Reply jsonReply(int status, std::string body);
// A 200 answer carrying a bundle's bytes as given; with `coding`, also a
// Content-Encoding header of that value. The loopback server sends a body of
// this type as it is, never compressed on its own.
Reply bundleReply(std::string body, const std::string& coding = "");
// A 302 answer sending the client on to `location`.
Reply redirectReply(std::string location);

// The slug of a bundle request, "<functionsPath>/<slug>/body", as it was sent
// (still percent-encoded); nothing for any other target.
std::optional<std::string> bundleSlug(const std::string& target, const std::string& functionsPath);

class FakeServer {
 public:
  // Answers every request with `reply(request)`; by default 200 and "[]".
  explicit FakeServer(std::function<Reply(const RecordedRequest&)> reply = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  void setReply(std::function<Reply(const RecordedRequest&)> reply);
  void setReply(Reply reply);
  std::string url() const;  // "http://127.0.0.1:PORT"
  std::vector<RecordedRequest> requests() const;

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  void route();
  void serve();

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::function<Reply(const RecordedRequest&)> reply_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace testsupport
