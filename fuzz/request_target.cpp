// The request target of the local instance: path segments with their
// percent-decoding, and the path shown in the access log.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "instance/http/request_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  static_cast<void>(zolvi::instance::pathSegments(target));
  static_cast<void>(zolvi::instance::pathOf(target));
  static_cast<void>(zolvi::instance::percentDecode(target));
  return 0;
}
