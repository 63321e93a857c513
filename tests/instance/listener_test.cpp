#include "instance/http/listener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "raw_connection.hpp"

namespace zolvi::instance {
namespace {

using testkit::RawConnection;

// A bundle download may be tens of MiB: the loop writes it in as many pieces
// as the client's pace needs, and all of it in order.
TEST(InstanceListener, WritesALargeAnswerFullyToAClientThatReadsInSmallSteps) {
  std::string payload(std::size_t{32} << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i % 251);
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(payload.size()) +
      "\r\nConnection: close\r\n\r\n" + payload;
  Listener listener(
      ListenerSettings{std::chrono::seconds(10), 1024},
      [&](const ArrivedRequest&) { return std::string(answer); },
      [](const Refusal&, std::chrono::milliseconds) { return std::string(); });
  const auto port = listener.bind("127.0.0.1", 0);
  ASSERT_TRUE(port.has_value()) << port.error().message;
  std::thread serving([&] { listener.run(); });

  RawConnection client(*port);
  ASSERT_TRUE(client.send("GET /bundle HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string received;
  for (std::string piece = client.readSome(); !piece.empty(); piece = client.readSome()) {
    received += piece;
    if (received.size() % (std::size_t{1} << 20) < piece.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  listener.stop();
  serving.join();
  EXPECT_EQ(received.size(), answer.size());
  EXPECT_TRUE(received == answer);
}

}  // namespace
}  // namespace zolvi::instance
