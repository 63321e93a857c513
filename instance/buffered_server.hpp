#pragma once

// httplib's request handling without its sockets: the routing, handlers and
// answer writing of an httplib::Server, applied to a request that has already
// arrived in full. The connection loop does all the waiting on clients.

#include <httplib.h>

#include <string>
#include <string_view>

namespace zolvi::instance {

class BufferedServer : public httplib::Server {
 public:
  // A complete request in (head and body as sent), the bytes of its answer
  // out, with "Connection: close". Empty when httplib wrote nothing.
  std::string answer(std::string request);
};

// The bytes of an answer given without httplib, with "Connection: close".
std::string closingAnswer(int status, std::string_view contentType, std::string_view body);

}  // namespace zolvi::instance
