#pragma once

// Content codings for bodies that test servers send: gzip and brotli.

#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

std::string gzip(std::string_view data);
std::string brotli(std::string_view data);
// A brotli stream that decodes to `size` zero bytes, compressed piece by
// piece so that the zeros are never held: a decompression bomb.
std::string brotliOfZeros(std::size_t size);

}  // namespace testsupport
