#pragma once

// Clients that send one byte and then wait: heads that stop after their first
// byte, and complete heads whose 100-byte body has not begun.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "raw_connection.hpp"
#include "running_instance.hpp"

namespace zolvi::instance::testkit {

inline constexpr int kSlowHeads = 64;
inline constexpr int kSlowBodies = 8;

inline const std::string kListRequest =
    std::string("GET ") + kFunctions + " HTTP/1.1\r\nHost: x\r\napiKey: " + kKey + "\r\n\r\n";
inline const std::string kBodyHead = std::string("POST ") + kSecrets +
                                     " HTTP/1.1\r\nHost: x\r\napiKey: " + kKey +
                                     "\r\nContent-Length: 100\r\n\r\n";

struct SlowClient {
  std::unique_ptr<RawConnection> connection;
  std::string pending;  // the bytes it has still to send
};

// Opens the slow clients, each with its first byte (or its head) sent.
inline std::vector<SlowClient> openSlowClients(int port) {
  std::vector<SlowClient> clients;
  for (int i = 0; i < kSlowHeads + kSlowBodies; ++i) {
    const bool slowBody = i >= kSlowHeads;
    SlowClient client{std::make_unique<RawConnection>(port),
                      slowBody ? std::string(100, 'x') : kListRequest};
    EXPECT_TRUE(client.connection->connected());
    const std::size_t first = slowBody ? 0 : 1;
    client.connection->send(slowBody ? kBodyHead : client.pending.substr(0, first));
    client.pending.erase(0, first);
    clients.push_back(std::move(client));
  }
  return clients;
}

}  // namespace zolvi::instance::testkit
