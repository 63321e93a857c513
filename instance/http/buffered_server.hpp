#pragma once

// httplib's request handling without its sockets: the routing, handlers and
// answer writing of an httplib::Server, applied to a request that has already
// arrived in full. The connection loop does all the waiting on clients.

#include <httplib.h>

#include <string>
#include <string_view>

#include "instance/http/request_buffer.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance {

class BufferedServer : public httplib::Server {
 public:
  BufferedServer();

  // A complete request in, the bytes of its answer out, with "Connection:
  // close". Empty when httplib wrote nothing. The body's memory is given back
  // as httplib reads it.
  std::string answer(ArrivedRequest request);
  // The same for a request given as one text.
  std::string answer(std::string request) { return answer(ArrivedRequest{std::move(request), {}}); }

 private:
  // httplib writes a content provider's body only while its listening socket
  // is set, taking an unset one for a server shutting down. This server never
  // listens, so it holds a socket of its own there that stays unused.
  platform::UniqueFd standIn_;
};

// The bytes of an answer given without httplib, with "Connection: close".
std::string closingAnswer(int status, std::string_view contentType, std::string_view body);

}  // namespace zolvi::instance
