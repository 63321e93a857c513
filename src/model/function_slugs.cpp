#include "model/function_slugs.hpp"

#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace zolvi::model {
namespace {

using Json = platform::json::Value;

// The "verify_jwt" member of one function; on when it is missing or null.
platform::Result<bool> verifyJwtOf(const Json& element) {
  const auto& members = element.get_ref<const Json::object_t&>();
  const auto* found = platform::json::matchMemberName(
      members, "verify_jwt", [](const auto& entry) { return std::string_view(entry.first); });
  if (found == nullptr || found->second.is_null()) return true;
  if (!found->second.is_boolean()) {
    return platform::fail(fmt::format("cannot read {} into field verify_jwt of type bool",
                                      platform::json::describeValue(found->second)));
  }
  return found->second.get<bool>();
}

// One element; the defaults when it is null.
platform::Result<FunctionEntry> entryOf(const Json& element) {
  if (element.is_null()) return FunctionEntry{};
  if (!element.is_object()) {
    return platform::fail(
        fmt::format("cannot read {} into a function", platform::json::describeValue(element)));
  }
  auto slug = platform::json::readStringMember(element, "slug");
  if (!slug) return std::unexpected(slug.error());
  auto name = platform::json::readStringMember(element, "name");
  if (!name) return std::unexpected(name.error());
  auto verifyJwt = verifyJwtOf(element);
  if (!verifyJwt) return std::unexpected(verifyJwt.error());
  return FunctionEntry{std::move(*slug), std::move(*name), *verifyJwt};
}

}  // namespace

platform::Result<std::vector<FunctionEntry>> decodeFunctionEntries(std::string_view text) {
  return platform::json::readList(text, "functions", entryOf);
}

}  // namespace zolvi::model
