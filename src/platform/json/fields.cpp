/*
 * Copies members of a JSON object into typed variables. Each readField overload finds its member
 * with findMember, checks the kind and only then writes the output; the integer overloads share
 * readInteger. An absent or null member counts as success and leaves the output as it was, so a
 * preset value survives. A wrong kind or an integer out of range returns the error built by
 * mismatch, again with the output untouched.
 */
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/json.hpp"
#include "platform/text/ascii.hpp"

namespace platform::json {
namespace {

// How a member shows in a message: its kind, and a number also its value.
std::string describe(const Value& member) {
  switch (member.type()) {
    case Value::value_t::string:
      return "string";
    case Value::value_t::boolean:
      return "bool";
    case Value::value_t::number_integer:
      return "number " + std::to_string(member.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return "number " + std::to_string(member.get<std::uint64_t>());
    case Value::value_t::number_float:
      return "number " + formatNumber(member.get<double>());
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    default:
      return "value";
  }
}

std::unexpected<Error> mismatch(const Value& member, std::string_view key, std::string_view type) {
  return fail(fmt::format("cannot read {} into field {} of type {}", describe(member), key, type));
}

template <typename Int>
Result<void> readInteger(const Value& object, std::string_view key, std::string_view type,
                         Int& out) {
  const Value* member = findMember(object, key);
  if (member == nullptr || member->is_null()) return {};
  // Only integers written without fraction or exponent are accepted; the
  // library keeps those as signed or unsigned 64-bit values.
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    // Checked before the cast, which would wrap: 3000000000 does not fit an int32 and must fail
    // rather than turn negative.
    if (!std::in_range<Int>(value)) return mismatch(*member, key, type);
    out = static_cast<Int>(value);
    return {};
  }
  // is_number_integer() also holds for unsigned values, so those have to be handled first; read as
  // int64, anything from 2^63 up would come out negative.
  if (member->is_number_integer()) {
    const auto value = member->get<std::int64_t>();
    if (!std::in_range<Int>(value)) return mismatch(*member, key, type);
    out = static_cast<Int>(value);
    return {};
  }
  // Floats end here as well, so 5.0 and 1e3 are refused although they are whole.
  return mismatch(*member, key, type);
}

}  // namespace

// The result points into `object` and is valid only while that member stays in place. Without an
// exact match the first in key order wins: for "id", "ID" is taken before "Id".
const Value* findMember(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const Value::object_t&>();
  if (const auto exact = members.find(key); exact != members.end()) return &exact->second;
  for (const auto& [name, value] : members) {
    if (text::equalsIgnoreCase(name, key)) return &value;
  }
  return nullptr;
}

Result<void> readField(const Value& object, std::string_view key, std::string& out) {
  const Value* member = findMember(object, key);
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_string()) return mismatch(*member, key, "string");
  out = member->get_ref<const std::string&>();
  return {};
}

Result<void> readField(const Value& object, std::string_view key, bool& out) {
  const Value* member = findMember(object, key);
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_boolean()) return mismatch(*member, key, "bool");
  out = member->get<bool>();
  return {};
}

Result<void> readField(const Value& object, std::string_view key, std::int32_t& out) {
  return readInteger(object, key, "int32", out);
}

Result<void> readField(const Value& object, std::string_view key, std::int64_t& out) {
  return readInteger(object, key, "int64", out);
}

}  // namespace platform::json
