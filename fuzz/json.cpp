// Answers of a server as JSON: the generic reader with its normaliser, the
// pretty printers that show them (the one without a tree must write what the
// one over the tree writes), and the list decoders (whose quick scan must read
// what the library's reader reads).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "model/function.hpp"
#include "model/function_slugs.hpp"
#include "model/secret.hpp"
#include "platform/json/json.hpp"
#include "platform/json/record_list.hpp"

namespace {

struct Pair {
  std::string left;
  std::string right;
};
constexpr std::array<platform::json::StringField<Pair>, 2> kPairFields{
    {{"left", &Pair::left}, {"right", &Pair::right}}};

// The quick scan of plain records, where it takes a text on, reads what the
// library's reader reads.
void compareRecordReaders(std::string_view text) {
  const auto quick = platform::json::plain::tryRead<Pair>(
      text, std::span<const platform::json::StringField<Pair>>(kPairFields), 4);
  if (!quick) return;
  const auto full = platform::json::readStringRecordsInFull<Pair>(text, kPairFields, {"", ""}, 4);
  if (!full || full->size() != quick->size()) std::abort();
  for (std::size_t i = 0; i < quick->size(); ++i) {
    if ((*full)[i].left != (*quick)[i].left || (*full)[i].right != (*quick)[i].right) std::abort();
  }
}

}  // namespace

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
  compareRecordReaders(text);
  static_cast<void>(zolvi::model::forEachFunction(text, [](const zolvi::model::Function&) {}));
  static_cast<void>(zolvi::model::decodeFunctionEntries(text));
  static_cast<void>(zolvi::model::decodeSecretList(text));
  return 0;
}
