// bench-server: a loopback server for the benchmarks. It answers the list
// endpoint with a generated list of functions, takes deploy uploads by
// reading and dropping the body, and answers every bundle download with the
// same brotli-compressed bundle read once at start, so that only the client's
// costs are measured.
//
//   bench-server --functions N --port-file PATH [--log PATH] [--bundle BR-FILE]
//                [--answer GZIP-FILE [--status CODE]] [--port PORT]
//
// With --answer, every request whatever its method and path has its body
// read and dropped and gets the same gzip-compressed answer with status CODE
// (default 200): a hostile server's answer to every command alike.
//
// It listens on 127.0.0.1 at PORT or else a port the system picks, writes
// that port to PATH once it accepts connections, and serves one connection at
// a time until it is killed. With --log, every request adds a line "METHOD
// TARGET BYTES" (BYTES: body bytes received) to the log.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "exchange.hpp"
#include "function_list.hpp"

namespace bench {
namespace {

struct Options {
  std::size_t functions = 10000;
  std::string portFile;
  std::string logFile;
  std::string bundleFile;  // a brotli-compressed bundle
  std::string answerFile;  // a gzip-compressed answer to every request
  int answerStatus = 200;
  int port = 0;  // 0: one the system picks
};

bool parseNumber(std::string_view value, auto& number) {
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  return error == std::errc() && end == value.data() + value.size();
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--functions") {
      if (!parseNumber(argv[i + 1], options.functions)) return false;
    } else if (flag == "--status") {
      if (!parseNumber(argv[i + 1], options.answerStatus)) return false;
    } else if (flag == "--port") {
      if (!parseNumber(argv[i + 1], options.port)) return false;
    } else if (flag == "--answer") {
      options.answerFile = argv[i + 1];
    } else if (flag == "--port-file") {
      options.portFile = argv[i + 1];
    } else if (flag == "--log") {
      options.logFile = argv[i + 1];
    } else if (flag == "--bundle") {
      options.bundleFile = argv[i + 1];
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options.portFile.empty();
}

// A listening socket on 127.0.0.1 at `port`, or at one chosen by the system
// when it is 0; -1 on failure.
int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  // A fixed port is taken again at once, though the last run's connections
  // still wait out their close.
  const int reuse = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Written under another name and renamed, so a reader never sees half a port.
bool publishPort(const std::string& path, int port) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial);
    out << port << "\n";
    if (!out.flush()) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct Answers {
  std::string listJson;
  std::string bundle;  // brotli-compressed
  std::string fixed;   // gzip-compressed; when set, the answer to everything
  int fixedStatus = 200;
};

// Reads the rest of a request body of known length; the bytes received.
std::uint64_t receiveBody(int fd, const RequestHead& head) {
  if (head.expectsContinue) writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  return head.bodyBytesAlreadyRead + drainBody(fd, head.contentLength - head.bodyBytesAlreadyRead);
}

// Returns the number of body bytes received, for the log.
std::uint64_t serve(int fd, const RequestHead& head, const Answers& answers) {
  if (!answers.fixed.empty()) {
    const std::uint64_t received = head.chunked ? 0 : receiveBody(fd, head);
    writeResponse(fd, answers.fixedStatus, "Fixed", answers.fixed,
                  "Content-Type: application/json\r\nContent-Encoding: gzip\r\n");
    return received;
  }
  const std::string_view path = pathOf(head.target);
  if (head.method == "GET" && endsWith(path, "/body") && !answers.bundle.empty()) {
    writeResponse(fd, 200, "OK", answers.bundle,
                  "Content-Type: application/octet-stream\r\nContent-Encoding: br\r\n");
    return 0;
  }
  if (head.method == "POST" && endsWith(path, "/functions/deploy")) {
    if (head.chunked) {
      writeResponse(fd, 411, "Length Required", R"({"message":"length required"})");
      return 0;
    }
    const std::uint64_t received = receiveBody(fd, head);
    writeResponse(fd, 201, "Created",
                  fmt::format(R"({{"status":"ACTIVE","received_bytes":{}}})", received));
    return received;
  }
  if (head.method == "GET" && endsWith(path, "/functions")) {
    writeResponse(fd, 200, "OK", answers.listJson);
    return 0;
  }
  writeResponse(fd, 404, "Not Found", R"({"message":"not found"})");
  return head.bodyBytesAlreadyRead;
}

std::string readWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

int run(const Options& options) {
  Answers answers;
  answers.listJson = functionListJson(options.functions);
  if (!options.bundleFile.empty()) {
    answers.bundle = readWhole(options.bundleFile);
    if (answers.bundle.empty()) {
      std::cerr << "bench-server: cannot read " << options.bundleFile << "\n";
      return 1;
    }
  }
  if (!options.answerFile.empty()) {
    answers.fixed = readWhole(options.answerFile);
    answers.fixedStatus = options.answerStatus;
    if (answers.fixed.empty()) {
      std::cerr << "bench-server: cannot read " << options.answerFile << "\n";
      return 1;
    }
  }
  int port = options.port;
  // A fixed port may still be held by a server that is just ending.
  int listening = listenOnLoopback(port);
  for (int attempt = 0; listening < 0 && options.port != 0 && attempt < 50; ++attempt) {
    ::usleep(200 * 1000);
    listening = listenOnLoopback(port);
  }
  const Descriptor listener(listening);
  if (listener.get() < 0) {
    std::cerr << "bench-server: cannot listen: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (!publishPort(options.portFile, port)) {
    std::cerr << "bench-server: cannot write " << options.portFile << "\n";
    return 1;
  }
  std::ofstream log;
  if (!options.logFile.empty()) log.open(options.logFile, std::ios::app);
  while (true) {
    const Descriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) continue;
    const auto head = readHead(connection.get());
    if (!head) continue;
    const std::uint64_t received = serve(connection.get(), *head, answers);
    if (log.is_open()) log << head->method << " " << head->target << " " << received << std::endl;
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::Options options;
  if (!bench::parseOptions(argc, argv, options)) {
    std::cerr << "usage: bench-server [--functions N] --port-file PATH [--log PATH] "
                 "[--bundle BR-FILE] [--answer GZIP-FILE [--status CODE]] [--port PORT]\n";
    return 2;
  }
  return bench::run(options);
}
