/*
 * Decodes JSON lists of functions and checks the fields, the tolerated oddities and the inputs
 * that must fail. The tests go through decodeFunctions(), which gathers what the streaming decoder
 * hands to its callback into a vector, so a test sees either the full list or the error.
 */
#include <gtest/gtest.h>

#include "model/function.hpp"

namespace zolvi::model {
namespace {

platform::Result<std::vector<Function>> decodeFunctions(std::string_view text) {
  std::vector<Function> functions;
  // The callback may already have run for some elements when an error turns up later in the text;
  // returning the error drops what was gathered. On success the reported count must match the
  // number of callbacks.
  auto count = forEachFunction(text, [&](const Function& f) { functions.push_back(f); });
  if (!count) return std::unexpected(count.error());
  EXPECT_EQ(*count, functions.size());
  return functions;
}

TEST(DecodeFunctions, ReadsEveryFieldByExactOrCaseInsensitiveKey) {
  // Unknown keys are skipped, however deeply nested. In the second object -0 reads as 0 and a null
  // name stays empty; the bare null at the end still counts as an element, giving a third function
  // with empty fields.
  const auto functions = decodeFunctions(R"( [
    {"id":"f1","slug":"hello","name":"Hello","status":"ACTIVE","version":3,
     "created_at":1700000000000,"updated_at":-5,"verify_jwt":true,"import_map":false,
     "entrypoint_path":"index.ts","import_map_path":"map.json","ezbr_sha256":"ab",
     "extra":{"nested":[1,2,{"deep":null}]},"more":[[]]},
    {"ID":"f2","Slug":"other","VERSION":-0,"Verify_JWT":true,"name":null,"import_map_path":null},
    null
  ] )");
  ASSERT_TRUE(functions) << functions.error().message;
  ASSERT_EQ(functions->size(), 3u);
  const Function& first = (*functions)[0];
  EXPECT_EQ(first.ID, "f1");
  EXPECT_EQ(first.Slug, "hello");
  EXPECT_EQ(first.Name, "Hello");
  EXPECT_EQ(first.Status, "ACTIVE");
  EXPECT_EQ(first.Version, 3);
  EXPECT_EQ(first.CreatedAt, 1700000000000);
  EXPECT_EQ(first.UpdatedAt, -5);
  EXPECT_TRUE(first.VerifyJWT);
  EXPECT_FALSE(first.ImportMap);
  EXPECT_EQ(first.EntrypointPath, "index.ts");
  EXPECT_EQ(first.ImportMapPath, "map.json");
  EXPECT_EQ(first.EzbrSha256, "ab");
  const Function& second = (*functions)[1];
  EXPECT_EQ(second.ID, "f2");
  EXPECT_EQ(second.Slug, "other");
  EXPECT_EQ(second.Version, 0);
  EXPECT_TRUE(second.VerifyJWT);
  EXPECT_EQ(second.Name, "");
  EXPECT_EQ((*functions)[2].Slug, "");
}

TEST(DecodeFunctions, LaterDuplicateWins) {
  // The first key matches exactly and the second by letter case alone, yet the later one wins:
  // order decides, not how well the key matches.
  const auto functions = decodeFunctions(R"([{"slug":"a","Slug":"b"}])");
  ASSERT_TRUE(functions);
  EXPECT_EQ(functions->at(0).Slug, "b");
}

TEST(DecodeFunctions, EmptyListForBothEmptyArrayAndNull) {
  for (const char* body : {"[]", "null", " \n[ ]\t"}) {
    const auto functions = decodeFunctions(body);
    ASSERT_TRUE(functions) << body;
    EXPECT_TRUE(functions->empty()) << body;
  }
}

TEST(DecodeFunctions, FailsOnWrongKindsSyntaxAndTrailingText) {
  // Integers must be written as integers: 3.0 and 1e2 are refused although their values are whole.
  // 2147483648 is one more than a signed 32-bit integer holds, and 9223372036854775808 one more
  // than a signed 64-bit one.
  const char* bodies[] = {
      R"({"slug":"a"})",              // an object in place of the array
      R"("text")",                    //
      R"([1])",                       // an element that is no object
      R"([{"version":"3"}])",         // text for an integer
      R"([{"version":3.5}])",         // a fraction
      R"([{"version":3.0}])",         //
      R"([{"version":1e2}])",         //
      R"([{"version":2147483648}])",  // beyond 32 bits
      R"([{"created_at":9223372036854775808}])",
      R"([{"slug":5}])",             // a number for text
      R"([{"verify_jwt":"true"}])",  // text for a boolean
      R"([{"slug":{}}])",            // an object for text
      R"([{"slug":["a"]}])",         //
      R"([] [])",                    // trailing text
      R"([{"slug":"a"}] x)",         //
      R"([{"slug":"a"})",            // truncated
      "",                            //
      "<html></html>",               //
  };
  for (const char* body : bodies) {
    const auto functions = decodeFunctions(body);
    EXPECT_FALSE(functions) << body;
    // Reading the error of a result that holds a value is undefined, so the message is looked at
    // after a failure alone; the expectation above does not stop the loop, and the remaining
    // bodies are still tried.
    if (!functions) {
      EXPECT_FALSE(functions.error().message.empty()) << body;
    }
  }
}

TEST(DecodeFunctions, NamesTheFieldInKindErrors) {
  const auto functions = decodeFunctions(R"([{"version":"3"}])");
  ASSERT_FALSE(functions);
  // Looks for the field name alone, so the rest of the message can be reworded without breaking
  // this test.
  EXPECT_NE(functions.error().message.find("version"), std::string::npos)
      << functions.error().message;
}

}  // namespace
}  // namespace zolvi::model
