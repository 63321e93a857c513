#include <gtest/gtest.h>

#include "model/function_slugs.hpp"

namespace zolvi::model {
namespace {

TEST(DecodeFunctionSlugs, KeepsOrderDuplicatesAndEmptySlugs) {
  const auto slugs = decodeFunctionSlugs(R"([
    {"slug":"a","version":"any type","slug_extra":5},
    {"SLUG":"b"},
    {"name":"no slug"},
    null,
    {"slug":null},
    {"slug":"a"}
  ])");
  ASSERT_TRUE(slugs) << slugs.error().message;
  EXPECT_EQ(*slugs, (std::vector<std::string>{"a", "b", "", "", "", "a"}));
}

TEST(DecodeFunctionSlugs, NullIsAnEmptyList) {
  const auto slugs = decodeFunctionSlugs(" null ");
  ASSERT_TRUE(slugs);
  EXPECT_TRUE(slugs->empty());
}

TEST(DecodeFunctionSlugs, AnythingButAnArrayOfObjectsFails) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"slug":"a"})", "cannot read object into a list of functions"},
      {R"("a")", "cannot read string into a list of functions"},
      {R"([[{"slug":"a"}]])", "cannot read array into a function"},
      {R"([true])", "cannot read bool into a function"},
      {R"([{"slug":["a"]}])", "cannot read array into field slug of type string"},
      {R"([{"Slug":1.5}])", "cannot read number 1.5 into field slug of type string"},
  };
  for (const auto& [text, message] : cases) {
    const auto slugs = decodeFunctionSlugs(text);
    ASSERT_FALSE(slugs) << text;
    EXPECT_EQ(slugs.error().message, message) << text;
  }
  EXPECT_FALSE(decodeFunctionSlugs(R"([{"slug":"a"}] x)"));
  EXPECT_FALSE(decodeFunctionSlugs(""));
}

}  // namespace
}  // namespace zolvi::model
