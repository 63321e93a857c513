#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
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

std::string writtenWithoutTree(std::string_view text, ParseOptions options = {}) {
  auto document = PrettyDocument::read(text, options);
  if (!document) return "!" + document.error().message;
  std::ostringstream out;
  document->write(out);
  return out.str();
}

std::string writtenFromTree(std::string_view text, ParseOptions options = {}) {
  auto value = parse(text, options);
  return value ? prettyPrint(*value) : "!" + value.error().message;
}

// The response printer's table shows the layout; these are the shapes where
// a document read without a tree could go its own way: keys out of order at
// every depth, later duplicates, objects inside sorted objects, and a text
// written in more than one piece.
TEST(JsonPrettyDocument, WritesWhatTheTreeWrites) {
  std::string nestedUnordered;
  for (int i = 0; i < 3000; ++i) nestedUnordered += R"({"b":1,"a":)";
  nestedUnordered += "[]";
  for (int i = 0; i < 3000; ++i) nestedUnordered += "}";
  std::string longList = "[";
  for (int i = 0; i < 20000; ++i) longList += R"({"k":"value"},[1.5,-0,"x"],)";
  longList += "null]";
  const std::string documents[] = {
      R"({"b":{"d":1,"c":[{"f":0,"e":null}]},"a":{"y":true,"x":{}},"c":[{"z":1,"y":2}]})",
      R"({"a":1,"b":{"q":1,"p":2},"a":{"n":[3],"m":4},"c":5,"a":6})",
      R"({"a":{"b":1,"b":{"x":2,"w":3},"a":[]},"a":{"k":{"j":1,"i":2}}})",
      R"({"":0,"\u0000":1,"é":2,"e":3,"E":4,"\u00e9\u0000":5})",
      R"([{"b":[{"d":1,"c":2}],"a":"x"},[],{},[[{}]],{"a":1}])",
      "[1e400]",
      "[1,2",
      R"({"a":1}{})",
      "-0",
      "[-0, 12345678901234567890123, 1E5, 0.1e-2]",
      nestedUnordered,
      longList,
  };
  for (const auto& text : documents) {
    for (const bool keepNegativeZero : {false, true}) {
      EXPECT_EQ(writtenWithoutTree(text, {.keepNegativeZero = keepNegativeZero}),
                writtenFromTree(text, {.keepNegativeZero = keepNegativeZero}))
          << text.substr(0, 80);
    }
  }
}

}  // namespace
}  // namespace platform::json
