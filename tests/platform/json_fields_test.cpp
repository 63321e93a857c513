#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

Value object(const char* text) { return Value::parse(text); }

TEST(JsonFindMember, ExactKeyFirstThenIgnoringCase) {
  const Value members = object(R"({"Slug":"folded","slug":"exact","NAME":"upper","a_b":1})");
  ASSERT_NE(findMember(members, "slug"), nullptr);
  EXPECT_EQ(*findMember(members, "slug"), "exact");
  EXPECT_EQ(*findMember(members, "name"), "upper");
  EXPECT_EQ(findMember(members, "a-b"), nullptr);
  EXPECT_EQ(findMember(members, "missing"), nullptr);
  EXPECT_EQ(findMember(Value::parse("[1]"), "slug"), nullptr);
  EXPECT_EQ(findMember(Value("slug"), "slug"), nullptr);
}

TEST(JsonReadField, ReadsMatchingKindsAndLeavesMissingOrNullAlone) {
  const Value members = object(
      R"({"name":"hello","VERIFY_JWT":true,"version":-7,"created_at":1700000000000,
          "status":null,"updated_at":null})");
  std::string name;
  std::string status = "kept";
  bool verify = false;
  std::int32_t version = 0;
  std::int32_t absent = 42;
  std::int64_t created = 0;
  std::int64_t updated = 9;
  EXPECT_TRUE(readField(members, "name", name));
  EXPECT_TRUE(readField(members, "verify_jwt", verify));
  EXPECT_TRUE(readField(members, "version", version));
  EXPECT_TRUE(readField(members, "created_at", created));
  EXPECT_TRUE(readField(members, "status", status));
  EXPECT_TRUE(readField(members, "updated_at", updated));
  EXPECT_TRUE(readField(members, "missing", absent));
  EXPECT_EQ(name, "hello");
  EXPECT_TRUE(verify);
  EXPECT_EQ(version, -7);
  EXPECT_EQ(created, 1700000000000);
  EXPECT_EQ(status, "kept");
  EXPECT_EQ(updated, 9);
  EXPECT_EQ(absent, 42);
}

TEST(JsonReadField, IntegerLimits) {
  const Value members = object(
      R"({"i32max":2147483647,"i32min":-2147483648,"i64max":9223372036854775807,
          "i64min":-9223372036854775808})");
  std::int32_t narrow = 0;
  std::int64_t wide = 0;
  ASSERT_TRUE(readField(members, "i32max", narrow));
  EXPECT_EQ(narrow, 2147483647);
  ASSERT_TRUE(readField(members, "i32min", narrow));
  EXPECT_EQ(narrow, -2147483647 - 1);
  ASSERT_TRUE(readField(members, "i64max", wide));
  EXPECT_EQ(wide, INT64_MAX);
  ASSERT_TRUE(readField(members, "i64min", wide));
  EXPECT_EQ(wide, INT64_MIN);
}

TEST(JsonReadField, WrongKindsFailNamingKeyAndType) {
  const Value members = object(
      R"({"version":"3","half":3.5,"whole":3.0,"exp":1e2,"big":2147483648,"low":-2147483649,
          "huge":9223372036854775808,"flag":"true","name":5,"list":[],"obj":{},"neg":-0.0})");
  std::string text = "unchanged";
  bool flag = false;
  std::int32_t narrow = 1;
  std::int64_t wide = 1;
  const struct {
    Result<void> result;
    const char* message;
  } cases[] = {
      {readField(members, "version", narrow),
       "cannot read string into field version of type int32"},
      {readField(members, "half", narrow), "cannot read number 3.5 into field half of type int32"},
      {readField(members, "whole", wide), "cannot read number 3 into field whole of type int64"},
      {readField(members, "exp", narrow), "cannot read number 100 into field exp of type int32"},
      {readField(members, "neg", narrow), "cannot read number -0 into field neg of type int32"},
      {readField(members, "big", narrow),
       "cannot read number 2147483648 into field big of type int32"},
      {readField(members, "low", narrow),
       "cannot read number -2147483649 into field low of type int32"},
      {readField(members, "huge", wide),
       "cannot read number 9223372036854775808 into field huge of type int64"},
      {readField(members, "flag", flag), "cannot read string into field flag of type bool"},
      {readField(members, "name", text), "cannot read number 5 into field name of type string"},
      {readField(members, "list", text), "cannot read array into field list of type string"},
      {readField(members, "obj", flag), "cannot read object into field obj of type bool"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.message;
    EXPECT_EQ(c.result.error().message, c.message);
  }
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(flag);
  EXPECT_EQ(narrow, 1);
  EXPECT_EQ(wide, 1);
}

}  // namespace
}  // namespace platform::json
