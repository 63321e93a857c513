#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

TEST(JsonReadStringMember, ExactNameFirstMissingOrNullEmptyOtherKindsFail) {
  const struct {
    const char* object;
    std::string expected;  // the value, or the error after "!"
  } cases[] = {
      {R"({"Slug":"upper","slug":"exact"})", "exact"},
      {R"({"SLUG":"any case"})", "any case"},
      {R"({"other":"x"})", ""},
      {R"({"slug":null})", ""},
      {R"({"slug":1.5})", "!cannot read number 1.5 into field slug of type string"},
      {R"({"Slug":[]})", "!cannot read array into field slug of type string"},
  };
  for (const auto& c : cases) {
    const auto read = readStringMember(Value::parse(c.object), "slug");
    EXPECT_EQ(read ? *read : "!" + read.error().message, c.expected) << c.object;
  }
}

TEST(JsonReadList, NullIsEmptyOtherKindsAndElementErrorsFail) {
  const auto readInt = [](const Value& element) -> Result<int> {
    if (!element.is_number_integer()) return fail("not a count");
    return element.get<int>();
  };
  const struct {
    const char* text;
    std::string expected;  // the elements joined by ",", or the error after "!"
  } cases[] = {
      {"[1,2,3]", "1,2,3"},
      {"[]", ""},
      {"null", ""},
      {R"({"a":1})", "!cannot read object into a list of counts"},
      {"[1,true]", "!not a count"},
      {"[1", "!" + parse("[1").error().message},
  };
  for (const auto& c : cases) {
    const auto list = readList(c.text, "counts", readInt);
    std::string shown;
    if (!list) {
      shown = "!" + list.error().message;
    } else {
      for (const int count : *list) shown += (shown.empty() ? "" : ",") + std::to_string(count);
    }
    EXPECT_EQ(shown, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace platform::json
