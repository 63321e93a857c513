#pragma once

// Helpers for the HTTP layer's tests: requests built in one call, the
// environment changed for a scope, and (shared with the other tests) a
// socket-level server, a reader for requests as they came off the wire, gzip
// and brotli.

#include <string>
#include <utility>
#include <vector>

#include "platform/http/client.hpp"
#include "support/compress.hpp"
#include "support/raw_server.hpp"

namespace httptest {

// A request that must be valid, with these headers; `body` is one string or a
// list of pieces.
template <typename Body = std::string>
platform::http::Request makeRequest(std::string method, std::string url, Body body = {},
                                    const std::vector<platform::http::Header>& headers = {}) {
  auto request =
      platform::http::Request::create(std::move(method), std::move(url), std::move(body)).value();
  for (const auto& header : headers) request.setHeader(header.name, header.value);
  return request;
}

using testsupport::brotli;
using testsupport::gzip;
using testsupport::parseWire;
using testsupport::RawServer;
using testsupport::WireRequest;

// Sets or removes an environment variable for the life of the guard.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace httptest
