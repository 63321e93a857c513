#pragma once

#include <string_view>

namespace zolvi::client {

// The base URL of the cloud Management API, without a trailing "/". Fixed when
// the program is built: nothing at run time changes it.
std::string_view managementApiUrl();

}  // namespace zolvi::client
