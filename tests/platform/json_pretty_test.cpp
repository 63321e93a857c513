#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

// The layout itself is shown through the response printer's table; these are
// the values only code can build.
TEST(JsonPrettyPrint, ValuesBuiltInCode) {
  Value object = Value::object();
  object["z"] = std::numeric_limits<std::uint64_t>::max();
  object["y"] = std::numeric_limits<std::int64_t>::min();
  object["x"] = std::numeric_limits<double>::infinity();
  object["w"] = Value::array({Value::object(), Value::array()});
  object["v"] = "<\xFF>";
  EXPECT_EQ(prettyPrint(object),
            "{\n"
            "  \"v\": \"\\u003c\\ufffd\\u003e\",\n"
            "  \"w\": [\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"x\": null,\n"
            "  \"y\": -9223372036854776000,\n"
            "  \"z\": 18446744073709552000\n"
            "}");
}

TEST(JsonPrettyPrint, ScalarsAtTopLevel) {
  EXPECT_EQ(prettyPrint(Value(nullptr)), "null");
  EXPECT_EQ(prettyPrint(Value(false)), "false");
  EXPECT_EQ(prettyPrint(Value(7)), "7");
  EXPECT_EQ(prettyPrint(Value("a\nb")), R"("a\nb")");
}

}  // namespace
}  // namespace platform::json
