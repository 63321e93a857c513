/*
 * Names the JSON kind of a value for error messages; numbers fall to the default branch, where
 * dump() adds the value itself.
 */
#include "platform/json/json.hpp"

namespace platform::json {

std::string describeValue(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::string:
      return "string";
    case Value::value_t::boolean:
      return "bool";
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    default:
      return "number " + value.dump();
  }
}

}  // namespace platform::json
