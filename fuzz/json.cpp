// Answers of a server as JSON: the generic reader with its normaliser, the
// pretty printer that shows them, and the function-list decoder.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/function.hpp"
#include "platform/json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool keepNegativeZero : {false, true}) {
    if (auto value = platform::json::parse(text, {.keepNegativeZero = keepNegativeZero})) {
      static_cast<void>(platform::json::prettyPrint(*value));
    }
  }
  static_cast<void>(zolvi::model::forEachFunction(text, [](const zolvi::model::Function&) {}));
  return 0;
}
