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
  const auto& members = element.get_ref<const Json::object_t&>();
  const auto* member = platform::json::matchMemberName(
      members, "slug", [](const auto& entry) { return std::string_view(entry.first); });
  if (member == nullptr || member->second.is_null()) return std::string();
  if (!member->second.is_string()) {
    return platform::fail(fmt::format("cannot read {} into field slug of type string",
                                      platform::json::describeValue(member->second)));
  }
  return member->second.get<std::string>();
}

}  // namespace

platform::Result<std::vector<std::string>> decodeFunctionSlugs(std::string_view text) {
  auto list = platform::json::parse(text);
  if (!list) return std::unexpected(list.error());
  if (list->is_null()) return std::vector<std::string>{};
  if (!list->is_array()) {
    return platform::fail(fmt::format("cannot read {} into a list of functions",
                                      platform::json::describeValue(*list)));
  }
  std::vector<std::string> slugs;
  slugs.reserve(list->size());
  for (const auto& element : *list) {
    auto slug = slugOf(element);
    if (!slug) return std::unexpected(slug.error());
    slugs.push_back(std::move(*slug));
  }
  return slugs;
}

}  // namespace zolvi::model
