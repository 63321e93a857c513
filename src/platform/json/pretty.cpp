// The indented form is written without recursion: parsed values may nest
// 10,000 levels and values built in code deeper still.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

bool isOpenContainer(const Value& value) {
  return (value.is_object() || value.is_array()) && !value.empty();
}

void appendNumber(std::string& out, double value) {
  // Not finite cannot come from parsing; written as null, like JSON.stringify.
  out += std::isfinite(value) ? formatNumber(value) : "null";
}

// Everything except a non-empty object or array: one token.
void appendLeaf(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::object:
      out += "{}";
      return;
    case Value::value_t::array:
      out += "[]";
      return;
    case Value::value_t::string:
      appendQuoted(out, value.get_ref<const std::string&>());
      return;
    case Value::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_integer:
      appendNumber(out, static_cast<double>(value.get<std::int64_t>()));
      return;
    case Value::value_t::number_unsigned:
      appendNumber(out, static_cast<double>(value.get<std::uint64_t>()));
      return;
    case Value::value_t::number_float:
      appendNumber(out, value.get<double>());
      return;
    default:
      out += "null";
  }
}

// An object or array being written, and where its next member is.
struct OpenContainer {
  const Value* value;
  Value::const_iterator next;
};

void newLine(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(depth * 2, ' ');
}

// Writes `value`; a non-empty container is opened and pushed for the loop.
void appendStart(std::string& out, const Value& value, std::vector<OpenContainer>& open) {
  if (!isOpenContainer(value)) {
    appendLeaf(out, value);
    return;
  }
  out += value.is_object() ? '{' : '[';
  open.push_back({&value, value.cbegin()});
}

}  // namespace

std::string prettyPrint(const Value& value) {
  std::string out;
  std::vector<OpenContainer> open;
  appendStart(out, value, open);
  while (!open.empty()) {
    OpenContainer& top = open.back();
    if (top.next == top.value->cend()) {
      const char close = top.value->is_object() ? '}' : ']';
      open.pop_back();
      newLine(out, open.size());
      out += close;
      continue;
    }
    if (top.next != top.value->cbegin()) out += ',';
    newLine(out, open.size());
    if (top.value->is_object()) {
      appendQuoted(out, top.next.key());
      out += ": ";
    }
    const Value& member = *top.next;
    ++top.next;
    appendStart(out, member, open);  // may push: `top` is not used after this
  }
  return out;
}

}  // namespace platform::json
