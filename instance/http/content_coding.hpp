#pragma once

// Transfer compression of the bundle answer, chosen from the request's
// Accept-Encoding: Brotli when the client takes it, else gzip, else none.

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace zolvi::instance {

enum class ContentCoding { kIdentity, kGzip, kBrotli };

// Reads the Accept-Encoding list (codings with optional ";q=" weights, any
// letter case, "*" standing for every coding not named). A coding counts as
// accepted when its weight is not zero.
ContentCoding chooseCoding(std::string_view acceptEncoding);

// The Content-Encoding value; empty for identity.
std::string_view codingName(ContentCoding coding);

// `body` in `coding`; for identity the body itself, not copied (move it in).
platform::Result<std::string> encodeBody(std::string body, ContentCoding coding);

}  // namespace zolvi::instance
