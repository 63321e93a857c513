/*
 * Pins how a JSON list of functions is decoded: what is taken, which defaults fill the gaps, and
 * the error texts. decodeFunctionEntries() gives the whole list or one error, so a single bad
 * element refuses all of it.
 */
#include <gtest/gtest.h>

#include "model/function_slugs.hpp"

namespace zolvi::model {
namespace {

TEST(DecodeFunctionEntries, KeepsOrderDuplicatesAndDefaults) {
  // Keys match in any case, and unknown ones are ignored whatever their type. A null element or
  // field leaves the defaults standing.
  const auto functions = decodeFunctionEntries(R"([
    {"slug":"a","version":"any type","slug_extra":5,"name":"Alpha","verify_jwt":false,
     "entrypoint_path":"file:///main.ts"},
    {"SLUG":"b","Name":"","VERIFY_JWT":true},
    {"name":"no slug","verify_jwt":null},
    null,
    {"slug":null,"name":null},
    {"slug":"a"}
  ])");
  ASSERT_TRUE(functions) << functions.error().message;
  // Six elements in, six out, in order: the null element keeps its place and "a" stands twice.
  // verify_jwt is true unless the text says false.
  EXPECT_EQ(*functions, (std::vector<FunctionEntry>{{"a", "Alpha", false, "file:///main.ts"},
                                                    {"b", "", true},
                                                    {"", "no slug", true},
                                                    {"", "", true},
                                                    {"", "", true},
                                                    {"a", "", true}}));
}

TEST(DecodeFunctionEntries, NullIsAnEmptyList) {
  const auto functions = decodeFunctionEntries(" null ");
  ASSERT_TRUE(functions);
  EXPECT_TRUE(functions->empty());
}

TEST(DecodeFunctionEntries, AnythingButAnArrayOfObjectsFails) {
  // The message names the level that failed: the list, an element or a field. "Slug":1.5 is
  // reported under the field's own spelling, slug, with the number shown.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"slug":"a"})", "cannot read object into a list of functions"},
      {R"("a")", "cannot read string into a list of functions"},
      {R"([[{"slug":"a"}]])", "cannot read array into a function"},
      {R"([true])", "cannot read bool into a function"},
      {R"([{"slug":["a"]}])", "cannot read array into field slug of type string"},
      {R"([{"Slug":1.5}])", "cannot read number 1.5 into field slug of type string"},
      {R"([{"slug":"a","name":7}])", "cannot read number 7 into field name of type string"},
      {R"([{"slug":"a","entrypoint_path":{}}])",
       "cannot read object into field entrypoint_path of type string"},
      {R"([{"slug":"a","verify_jwt":"no"}])",
       "cannot read string into field verify_jwt of type bool"},
  };
  for (const auto& [text, message] : cases) {
    const auto functions = decodeFunctionEntries(text);
    ASSERT_FALSE(functions) << text;
    EXPECT_EQ(functions.error().message, message) << text;
  }
  // Text behind a complete array fails, and so does empty text, unlike the null above that gives
  // an empty list.
  EXPECT_FALSE(decodeFunctionEntries(R"([{"slug":"a"}] x)"));
  EXPECT_FALSE(decodeFunctionEntries(""));
}

}  // namespace
}  // namespace zolvi::model
