#include "model/function_slugs.hpp"

#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace zolvi::model {
namespace {

using Json = platform::json::Value;

// The "slug" member of one element; empty when it or the element is null or
// when the member is missing.
platform::Result<std::string> slugOf(const Json& element) {
  if (element.is_null()) return std::string();
  if (!element.is_object()) {
    return platform::fail(
        fmt::format("cannot read {} into a function", platform::json::describeValue(element)));
  }
  return platform::json::readStringMember(element, "slug");
}

}  // namespace

platform::Result<std::vector<std::string>> decodeFunctionSlugs(std::string_view text) {
  return platform::json::readList(text, "functions", slugOf);
}

}  // namespace zolvi::model
