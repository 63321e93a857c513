#pragma once

// Every URL that zolvi requests, in one place: the edge-function API of an
// instance and the Management API of the cloud service. A base URL is put in
// front unchanged (a trailing "/" stays); every other value is
// percent-encoded, so that no slug or project reference can add path
// segments or query parameters.

#include <string>
#include <string_view>

namespace zolvi::client::endpoints {

// Every byte but ASCII letters, digits, "-" and "_" as "%XX" (upper-case hex).
std::string escape(std::string_view value);

// The instance's edge-function API.
std::string functionList(std::string_view baseUrl);
std::string function(std::string_view baseUrl, std::string_view slug);
std::string functionDeploy(std::string_view baseUrl, std::string_view slug);
std::string functionBundle(std::string_view baseUrl, std::string_view slug);
std::string secrets(std::string_view baseUrl);

// The cloud Management API, for one project.
std::string projectFunctionList(std::string_view baseUrl, std::string_view projectRef);
std::string projectFunctionBundle(std::string_view baseUrl, std::string_view projectRef,
                                  std::string_view slug);

}  // namespace zolvi::client::endpoints
