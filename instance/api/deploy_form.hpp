#pragma once

// Reading a deploy upload: the multipart form carries a "slug" field, a
// "metadata" field holding JSON, and one part per file whose file name is the
// file's path within the function.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/api/multipart_form.hpp"
#include "instance/store/store.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

// Undoes the quoted-string escapes of a Content-Disposition parameter:
// a backslash takes the next character literally.
std::string unquoteEscapes(std::string_view text);

// Checks the form against the slug of the query (absent: not given) and turns
// it into a deploy, moving the files' contents into it. Errors are client
// mistakes, worded for the response.
platform::Result<DeployRequest> readDeployForm(const std::optional<std::string>& querySlug,
                                               std::vector<FormPart> parts);

}  // namespace zolvi::instance
