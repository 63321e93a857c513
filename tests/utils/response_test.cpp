/*
 * Checks the exact text PrintResponse writes to a stream: a status line, then the content. A body
 * holding exactly one acceptable JSON value must come out re-indented, and anything else byte for
 * byte. The helpers build the two content layouts, and a table of body and expected pairs runs
 * through the same capture function.
 */
#include "utils/response.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zolvi::utils {
namespace {

std::string printed(int status, const std::string& body) {
  std::ostringstream out;
  PrintResponse(out, status, body);
  return out.str();
}

// The separator after the colon tells the two paths apart: a space here, a line break in asJson.
// The final newline is added even if the body already ends in one.
std::string asIs(const std::string& body) { return "Response content: " + body + "\n"; }
std::string asJson(const std::string& pretty) { return "Response content:\n" + pretty + "\n"; }

TEST(PrintResponse, StatusLineThenContent) {
  EXPECT_EQ(printed(404, "{}"), "Response status code: 404\nResponse content:\n{}\n");
  EXPECT_EQ(printed(0, ""), "Response status code: 0\nResponse content: \n");
}

TEST(PrintResponse, BodiesAndTheirContentLines) {
  // UTF-8 for U+FFFD, expected once per invalid byte, so the truncated pair E2 82 yields two,
  // while a lone surrogate escape yields one.
  const std::string kFffd = "\xEF\xBF\xBD";
  // Balanced brackets, but 10001 levels deep, which must count as unparseable and be echoed.
  const std::string deep = std::string(10001, '[') + std::string(10001, ']');
  // Expected objects have keys in byte order (B, a, b, then C3 A9), and the last duplicate wins.
  // Numbers switch to exponents at 1e21 and below 1e-6.
  const struct {
    // Rows built from literals stop at the first NUL byte.
    std::string body;
    std::string expected;
  } cases[] = {
      // Not exactly one JSON value: printed byte for byte.
      {"", asIs("")},
      {"Bad Gateway", asIs("Bad Gateway")},
      {"<html><body>502</body></html>\n", asIs("<html><body>502</body></html>\n")},
      {"{\"a\":1} trailing", asIs("{\"a\":1} trailing")},
      {"{}{}", asIs("{}{}")},
      {"\xEF\xBB\xBF{\"a\":1}", asIs("\xEF\xBB\xBF{\"a\":1}")},
      {"{\"n\":1e400}", asIs("{\"n\":1e400}")},
      {"[1,]", asIs("[1,]")},
      {"\xFF", asIs("\xFF")},
      {deep, asIs(deep)},
      // One JSON value: re-indented.
      {"{\"b\":1,\"a\":[true,null],\"c\":\"<x>\"}",
       asJson("{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1,\n  \"c\": "
              "\"\\u003cx\\u003e\"\n}")},
      {"\"ok\"", asJson("\"ok\"")},
      {" 42 ", asJson("42")},
      {"null", asJson("null")},
      {" \r\n\tfalse\n", asJson("false")},
      {"{}", asJson("{}")},
      {"[]", asJson("[]")},
      {"{\"a\":{}}", asJson("{\n  \"a\": {}\n}")},
      {"[[1,[2]],{\"k\":[{}]}]", asJson("[\n  [\n    1,\n    [\n      2\n    ]\n  ],\n  {\n    "
                                        "\"k\": [\n      {}\n    ]\n  }\n]")},
      {"{\"a\":1,\"a\":2}", asJson("{\n  \"a\": 2\n}")},
      {"{\"b\":1,\"\xC3\xA9\":2,\"B\":3,\"a\":4}",
       asJson("{\n  \"B\": 3,\n  \"a\": 4,\n  \"b\": 1,\n  \"\xC3\xA9\": 2\n}")},
      // Numbers as doubles in their shortest form.
      {"{\"n\":1.50}", asJson("{\n  \"n\": 1.5\n}")},
      {"{\"n\":1e21}", asJson("{\n  \"n\": 1e+21\n}")},
      {"[1e3,1.0,1e-7,1.5e-7,0.000001,1e20]",
       asJson("[\n  1000,\n  1,\n  1e-7,\n  1.5e-7,\n  0.000001,\n  100000000000000000000\n]")},
      {"12345678901234567890", asJson("12345678901234567000")},
      {"[-0,-0.0,0]", asJson("[\n  -0,\n  -0,\n  0\n]")},
      {"-0", asJson("-0")},
      // Strings: escapes decoded, then written in the fixed forms.
      {R"("\/\u00e9\b\f\n\r\t\u0001\u001f\u007f&<>\u2028\u2029\"\\")",
       asJson("\"/\xC3\xA9\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0026\\u003c\\u003e\\u2028\\u2029"
              "\\\"\\\\\"")},
      {"\"\xE2\x80\xA8\"", asJson("\"\\u2028\"")},
      {"\"a\xFFz\"", asJson("\"a" + kFffd + "z\"")},
      {"{\"k\xC0\":\"\xE2\x82\"}", asJson("{\n  \"k" + kFffd + "\": \"" + kFffd + kFffd + "\"\n}")},
      {R"(["\ud800","\udc00x","\ud83d\ude00"])",
       asJson("[\n  \"" + kFffd + "\",\n  \"" + kFffd + "x\",\n  \"\xF0\x9F\x98\x80\"\n]")},
  };
  for (const auto& c : cases) {
    // A mismatch doesn't stop the loop. The label is capped at 80 bytes because one body has
    // 20002.
    EXPECT_EQ(printed(200, c.body), "Response status code: 200\n" + c.expected)
        << "body: " << c.body.substr(0, 80);
  }
}

}  // namespace
}  // namespace zolvi::utils
