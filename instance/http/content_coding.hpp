#pragma once

// Transfer compression of the bundle answer, chosen from the request's
// Accept-Encoding: Brotli when the client takes it, else gzip, else none.

#include <memory>
#include <string>
#include <string_view>

#include "instance/http/exchange.hpp"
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

// The body of `source` in `coding`, read from it piece by piece: the bytes
// encodeBody gives for the whole body, never holding it. The encoded bytes
// are held (their length goes in front of them), in pieces that are let go
// as they are read; for identity the source itself.
platform::Result<std::unique_ptr<BodySource>> encodeSource(std::unique_ptr<BodySource> source,
                                                           ContentCoding coding);

}  // namespace zolvi::instance
