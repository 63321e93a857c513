#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/json/record_list.hpp"

namespace platform::json {
namespace {

struct Pair {
  std::string left;
  std::string right;
};

constexpr std::array<StringField<Pair>, 2> kFields{
    {{"left", &Pair::left}, {"right", &Pair::right}}};

// The records joined as "left|right;...", or the error after "!".
std::string shown(std::string_view text, std::size_t maxEntries) {
  const auto pairs = readStringRecords<Pair>(
      text, kFields, {.list = "a list of pairs", .element = "a pair"}, maxEntries);
  if (!pairs) return "!" + pairs.error().message;
  std::string out;
  for (const auto& pair : *pairs) out += pair.left + "|" + pair.right + ";";
  return out;
}

// The model's decoders show the matching rules; this is the bound on the
// number of elements, which null elements count towards as well.
TEST(JsonReadStringRecords, RefusesMoreElementsThanTheBound) {
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"([{"left":"a"},null,{"RIGHT":"b","x":[{}]}])", "a|;|;|b;"},
      {R"([{},{},{},{}])", "!the list has more than 3 entries"},
      {R"([{},null,{},null])", "!the list has more than 3 entries"},
      {R"([{},{},{}] x)", "!" + parse(R"([{},{},{}] x)").error().message},
      {R"({"left":"a"})", "!cannot read object into a list of pairs"},
      {R"([1])", "!cannot read number 1 into a pair"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.text, 3), c.expected) << c.text;
}

}  // namespace
}  // namespace platform::json
