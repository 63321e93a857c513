// Answers of a server as JSON: the generic reader with its normaliser, the
// pretty printers that show them (the one without a tree must write what the
// one over the tree writes), and the list decoders.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "model/downloaded_file.hpp"
#include "model/function.hpp"
#include "model/function_slugs.hpp"
#include "model/secret.hpp"
#include "platform/json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool keepNegativeZero : {false, true}) {
    const platform::json::ParseOptions options{.keepNegativeZero = keepNegativeZero};
    auto value = platform::json::parse(text, options);
    auto document = platform::json::PrettyDocument::read(text, options);
    if (value.has_value() != document.has_value()) std::abort();
    if (!value) continue;
    std::ostringstream written;
    document->write(written);
    if (written.str() != platform::json::prettyPrint(*value)) std::abort();
  }
  static_cast<void>(zolvi::model::forEachFunction(text, [](const zolvi::model::Function&) {}));
  static_cast<void>(zolvi::model::decodeFunctionSlugs(text));
  static_cast<void>(zolvi::model::decodeSecretList(text));
  static_cast<void>(zolvi::model::decodeDownloadedFiles(text));
  return 0;
}
