#pragma once

// The few socket calls of the raw test servers, the same on POSIX and on
// Windows (Winsock: its own handle type, closesocket, SD_* for shutdown, no
// MSG_NOSIGNAL, and a start before the first socket).

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace testsupport::loopback {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
inline constexpr int kShutWrite = SD_SEND;
inline constexpr int kShutBoth = SD_BOTH;
inline constexpr int kSendFlags = 0;
inline void closeSocket(Socket socket) { ::closesocket(socket); }
// Winsock must be started once per process before any socket exists.
inline void startSockets() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
inline constexpr int kShutWrite = SHUT_WR;
inline constexpr int kShutBoth = SHUT_RDWR;
inline constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer is an error, not SIGPIPE
inline void closeSocket(Socket socket) { ::close(socket); }
inline void startSockets() {}
#endif

// Never inherited by a child: on Windows the process runner hands on only the
// handles it names.
inline Socket newTcpSocket() {
  startSockets();
#ifdef _WIN32
  return ::socket(AF_INET, SOCK_STREAM, 0);
#else
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

inline sockaddr_in loopbackAddress() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace testsupport::loopback
