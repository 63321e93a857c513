#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonParse, ReadsOneValueWithWhiteSpaceAround) {
  const struct {
    const char* text;
    Value expected;
  } cases[] = {
      {" \t\r\n{\"a\":[1,\"x\",null,true]} \n", Value::parse(R"({"a":[1,"x",null,true]})")},
      {"\"ok\"", "ok"},
      {" 42 ", 42},
      {"null", nullptr},
      {"[1.5e3,-2]", Value::parse("[1500.0,-2]")},
      {R"("\/\u00e9\ud83d\ude00")", "/\xC3\xA9\xF0\x9F\x98\x80"},
      {R"({"a":1,"a":2})", Value::parse(R"({"a":2})")},  // the last duplicate wins
  };
  for (const auto& c : cases) {
    const auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().message;
    EXPECT_EQ(*value, c.expected) << c.text;
  }
}

TEST(JsonParse, RefusesWhatIsNotExactlyOneValue) {
  const std::string cases[] = {
      "",
      "   ",
      "tru",
      "[1,]",
      "{\"a\" 1}",
      "{} x",
      "{}{}",
      "1 2",
      "\xEF\xBB\xBF{}",  // a byte-order mark the library would skip
      "01",
      "'a'",
      "\"unterminated",
      "\"raw\ncontrol\"",
      "\"\\x\"",
      "\"\\u12g4\"",
      "[1e400]",
      "-1e400",
      std::string(400, '9'),
      std::string("-").append(400, '9'),
      "// comment\n1",
      "NaN",
      "<html></html>",
  };
  for (const auto& text : cases) {
    const auto value = parse(text);
    ASSERT_FALSE(value) << text;
    const std::string& message = value.error().message;
    EXPECT_FALSE(message.empty()) << text;
    EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(message[0]))) << message;
  }
}

TEST(JsonParse, NestingUpToTenThousandLevels) {
  for (const auto& [text, accepted] :
       {std::pair{nestedArrays(10000), true}, std::pair{nestedObjects(10000), true},
        std::pair{nestedArrays(10001), false}, std::pair{nestedObjects(10001), false},
        std::pair{std::string(100000, '['), false}}) {
    const auto value = parse(text);
    EXPECT_EQ(value.has_value(), accepted) << text.size();
    if (!accepted && !value) {
      EXPECT_EQ(value.error().message, "nesting deeper than 10000 levels");
    }
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parse(std::string("\"").append(20000, '[').append("\"")));
}

TEST(JsonParse, ReplacesInvalidUtf8AndLoneSurrogatesInStrings) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"\"a\xFFz\"", "a" + kFffd + "z"},
      {"\"\x80\"", kFffd},                                      // stray continuation byte
      {"\"\xC0\x80\"", kFffd + kFffd},                          // overlong form, one per byte
      {"\"\xE2\x82x\"", kFffd + kFffd + "x"},                   // sequence cut short
      {"\"\xED\xA0\x80\"", kFffd + kFffd + kFffd},              // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\"\xF5\"", kFffd},
      {"\"\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\xE2\x82\xAC\xF0\x9F\x98\x80"},  // valid: kept
      {"\"\xE2\"", kFffd},  // cut short by the quote
      {R"("\ud800x")", kFffd + "x"},
      {R"("\udc00")", kFffd},
      {R"("\ud800")", kFffd},
      {R"("\uDBFF\u0041")", kFffd + "A"},
      {R"("\udc00\ud800")", kFffd + kFffd},
      {R"("\ud800\ud83d\ude00")", kFffd + "\xF0\x9F\x98\x80"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, no escape
  };
  for (const auto& c : cases) {
    const auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().message;
    EXPECT_EQ(*value, Value(c.expected)) << c.text;
  }
  const auto keys = parse("{\"k\xFF\":1}");
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->contains("k" + kFffd));
}

TEST(JsonParse, InvalidBytesOutsideStringsStayErrors) {
  EXPECT_FALSE(parse("[1,\xFF]"));
  EXPECT_FALSE(parse("\xFF"));
}

TEST(JsonParse, NegativeZeroKeepsItsSignOnlyWhenAsked) {
  const ParseOptions keep{.keepNegativeZero = true};
  for (const char* text : {"-0", " -0 ", "-0.0", "-0e0", "-0E+3", "[-0]", "{\"n\":-0}"}) {
    const auto value = parse(text, keep);
    ASSERT_TRUE(value) << text;
    const Value& number = value->is_primitive() ? *value : value->front();
    ASSERT_TRUE(number.is_number_float()) << text;
    EXPECT_TRUE(std::signbit(number.get<double>())) << text;
  }
  const auto plain = parse("-0");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->is_number_integer());
  EXPECT_EQ(*plain, 0);
  // A minus in an exponent or before other digits is left alone.
  for (const auto& [text, expected] : {std::pair{"1e-0", 1.0}, std::pair{"-0.5", -0.5}}) {
    const auto value = parse(text, keep);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(value->get<double>(), expected) << text;
  }
  EXPECT_FALSE(parse("-01", keep));
}

TEST(JsonParse, LargeNumbersWithinDoubleRange) {
  const auto big = parse("[12345678901234567890,-9223372036854775809,1e308,4.9e-324]");
  ASSERT_TRUE(big) << big.error().message;
  EXPECT_EQ((*big)[0].get<double>(), 12345678901234567890.0);
  EXPECT_EQ((*big)[1].get<double>(), -9223372036854775809.0);
  EXPECT_EQ((*big)[2].get<double>(), 1e308);
}

TEST(JsonNormalizeInput, LeavesCleanTextUncopied) {
  for (const char* text : {"", "{\"a\":[1,2,\"\xC3\xA9\"]}", "\"\\ud83d\\ude00\"", "-0"}) {
    const auto normalized = normalizeInput(text, {});
    ASSERT_TRUE(normalized) << text;
    EXPECT_FALSE(normalized->has_value()) << text;
  }
}

TEST(JsonNormalizeInput, RewritesOnlyWhatNeedsIt) {
  const struct {
    const char* text;
    bool keepNegativeZero;
    const char* expected;
  } cases[] = {
      {"[\"a\xFF\",\"\\udc00\", 1]", false, "[\"a\xEF\xBF\xBD\",\"\\ufffd\", 1]"},
      {"[-0,-0.0,1e-0,-0]", true, "[-0.0,-0.0,1e-0,-0.0]"},
      {"{\"-0\":-0}", true, "{\"-0\":-0.0}"},
  };
  for (const auto& c : cases) {
    const auto normalized = normalizeInput(c.text, {.keepNegativeZero = c.keepNegativeZero});
    ASSERT_TRUE(normalized && normalized->has_value()) << c.text;
    EXPECT_EQ(**normalized, c.expected);
  }
}

}  // namespace
}  // namespace platform::json
