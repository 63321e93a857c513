// The one source file that holds the Management API's base URL, so a build
// aimed at another server (the tests' loopback stand-in) differs from the
// tool in this object alone.

#include "client/management_url.hpp"

#ifndef ZOLVI_MANAGEMENT_API_URL
#error "ZOLVI_MANAGEMENT_API_URL must be defined by the build"
#endif

namespace zolvi::client {

std::string_view managementApiUrl() { return ZOLVI_MANAGEMENT_API_URL; }

}  // namespace zolvi::client
