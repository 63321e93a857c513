/*
 * Starts a real server on a background thread and hands tests what they need to talk to it and to
 * look behind it. The public constructors all end in the private one, which opens or takes a
 * store, binds a port and then starts serving. Tests send requests through client() with
 * keyHeader(), using bodies from the form helpers below. Reading the log ends serving, so it
 * belongs after the last request.
 */
#pragma once

// An instance served in-process on 127.0.0.1 (on a free port),
// over a fresh data directory, and a deploy form built byte for byte the way
// the tool writes it.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instance/http/access_log.hpp"
#include "instance/server.hpp"
#include "instance/store/store.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance::testkit {

inline constexpr char kKey[] = "test-key-0123";
inline constexpr char kFunctions[] = "/api/edge-api/v1/projects/default/functions";
inline constexpr char kSecrets[] = "/api/edge-api/v1/projects/default/secrets";

class RunningInstance {
 public:
  explicit RunningInstance(std::size_t maxBodyBytes = kDefaultBodyLimit,
                           std::chrono::milliseconds headerTimeout = kDefaultHeaderTimeout,
                           std::uint64_t maxHeldBodyBytes = kDefaultMaxHeldBodyBytes,
                           Listener::Clock clock = std::chrono::steady_clock::now,
                           DeployTarget target = {})
      : RunningInstance(ServerSettings{kKey, maxBodyBytes, headerTimeout, maxHeldBodyBytes,
                                       kLoopbackHost, target},
                        std::move(clock)) {}
  // One that also writes deploys and secret values where `target` says.
  explicit RunningInstance(DeployTarget target)
      : RunningInstance(kDefaultBodyLimit, kDefaultHeaderTimeout, kDefaultMaxHeldBodyBytes,
                        std::chrono::steady_clock::now, target) {}
  // One whose settings `adjust` changes from the defaults above.
  explicit RunningInstance(const std::function<void(ServerSettings&)>& adjust)
      : RunningInstance(adjusted(adjust), std::chrono::steady_clock::now) {}
  // One that serves `store` instead of a SQLite store of its own.
  explicit RunningInstance(std::unique_ptr<Store> store)
      : RunningInstance(ServerSettings{kKey, kDefaultBodyLimit}, std::chrono::steady_clock::now,
                        std::move(store)) {}

  // Destroying a thread that is still joinable would terminate the program, and the server must be
  // idle before the members it uses go away.
  ~RunningInstance() { stop(); }

  // Ends serving; the log is complete afterwards.
  void stop() {
    // Makes a second call harmless: log() stops the instance and the destructor does so again.
    if (!thread_.joinable()) return;
    // The thread sits in run(), so the server has to be told to stop before the join, which would
    // otherwise wait on it.
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  Store& store() { return *store_; }
  const testsupport::TempDir& dataDir() const { return dir_; }
  // Stops first, because the serving side writes to the same stream. No request is answered after
  // this call.
  std::string log() {
    stop();
    return logText_.str();
  }

  // A client that sends the right key unless told otherwise.
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }
  // Goes with each request, since client() sets no default headers. Pass another key to test a
  // refusal.
  static httplib::Headers keyHeader(const std::string& key = kKey) { return {{"apiKey", key}}; }

 private:
  static constexpr std::size_t kDefaultBodyLimit = 1 << 20;

  // The port is bound before the thread starts, so port() is settled once the constructor returns.
  // If binding fails it is -1. A null store means that one is opened in the instance's own
  // directory.
  RunningInstance(ServerSettings settings, Listener::Clock clock,
                  std::unique_ptr<Store> store = nullptr)
      : store_(store ? std::move(store) : openStore(dir_)),
        log_(logText_),
        server_(*store_, log_, std::move(settings), std::move(clock)),
        port_(server_.bind(0).value_or(-1)),
        thread_([this] { server_.run(); }) {}
  // Only the key and the body limit are set before adjust runs; the other settings keep the
  // defaults of ServerSettings.
  static ServerSettings adjusted(const std::function<void(ServerSettings&)>& adjust) {
    ServerSettings settings{kKey, kDefaultBodyLimit};
    adjust(settings);
    return settings;
  }
  static std::unique_ptr<Store> openStore(const testsupport::TempDir& dir) {
    auto store = Store::open(dir.path());
    // There is no instance without a store, so the failure leaves the constructor as an exception
    // carrying the store's message.
    if (!store) throw std::runtime_error(store.error().message);
    return std::move(*store);
  }

  // Declaration order is construction order: the directory before the store in it, the stream
  // before the log, both before the server, and the thread last.
  testsupport::TempDir dir_;
  std::unique_ptr<Store> store_;
  std::ostringstream logText_;
  AccessLog log_;
  InstanceServer server_;
  int port_;
  std::thread thread_;
};

struct FormFile {
  std::string name;  // written escaped into the part headers
  std::string content;
};

// Repeated literally in kFormType; the two must stay equal or no form can be split.
inline constexpr char kBoundary[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";
inline constexpr char kFormType[] =
    "multipart/form-data; boundary=0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";

// Puts a backslash before each quote and backslash, so a"b becomes a\"b inside the quoted header
// value.
inline std::string escapeQuoted(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// The deploy form: slug field, metadata field, one part per file.
inline std::string deployForm(const std::string& slug, const std::string& metadata,
                              const std::vector<FormFile>& files) {
  // The CRLF written before each later delimiter belongs to the delimiter, not to the content
  // ahead of it, so file contents arrive unchanged to the last byte.
  const std::string delimiter = std::string("--") + kBoundary + "\r\n";
  std::string body = delimiter + "Content-Disposition: form-data; name=\"slug\"\r\n\r\n" + slug;
  body +=
      "\r\n" + delimiter + "Content-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadata;
  for (const auto& file : files) {
    const auto name = escapeQuoted(file.name);
    body += "\r\n" + delimiter + "Content-Disposition: form-data; name=\"" + name +
            "\"; filename=\"" + name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
            file.content;
  }
  return body + "\r\n--" + kBoundary + "--\r\n";
}

// Both texts are pasted into the JSON as they are, so pass only text that needs no escaping.
inline std::string metadataFor(const std::string& name, const std::string& entrypoint = "index.ts",
                               bool verifyJwt = true) {
  return R"({"entrypoint_path":")" + entrypoint + R"(","name":")" + name + R"(","verify_jwt":)" +
         (verifyJwt ? "true" : "false") + "}";
}

// Takes the slug already percent-encoded, while deployForm takes it raw.
inline std::string deployPath(const std::string& encodedSlug) {
  return std::string(kFunctions) + "/deploy?slug=" + encodedSlug;
}

}  // namespace zolvi::instance::testkit
