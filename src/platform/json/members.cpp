/*
 * Reads one string member, matched by matchMemberName; absent or null gives an empty string, any
 * other kind an error.
 */
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace platform::json {

Result<std::string> readStringMember(const Value& object, std::string_view key) {
  // get_ref throws when `object` is not a JSON object, so callers must make sure of that first.
  const auto& members = object.get_ref<const Value::object_t&>();
  const auto* found = matchMemberName(
      members, key, [](const auto& entry) { return std::string_view(entry.first); });
  if (found == nullptr || found->second.is_null()) return std::string();
  if (!found->second.is_string()) {
    return fail("cannot read " + describeValue(found->second) + " into field " + std::string(key) +
                " of type string");
  }
  return found->second.get<std::string>();
}

}  // namespace platform::json
