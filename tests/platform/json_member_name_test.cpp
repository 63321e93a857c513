#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string_view>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

TEST(JsonMatchMemberName, ExactNameFirstThenIgnoringCase) {
  constexpr std::array<std::string_view, 4> kNames = {"Slug", "slug", "NAME", "a_b"};
  auto indexOf = [&](std::string_view key) {
    const auto* found = matchMemberName(kNames, key, std::identity{});
    return found == nullptr ? -1 : static_cast<int>(found - kNames.data());
  };
  EXPECT_EQ(indexOf("slug"), 1);
  EXPECT_EQ(indexOf("Slug"), 0);
  EXPECT_EQ(indexOf("SLUG"), 0);  // the first that differs only in case
  EXPECT_EQ(indexOf("name"), 2);
  EXPECT_EQ(indexOf("a-b"), -1);
  EXPECT_EQ(indexOf("missing"), -1);
  EXPECT_EQ(indexOf(""), -1);
}

TEST(JsonMatchMemberName, NamesComeFromTheProjection) {
  struct Entry {
    std::string_view name;
    int field;
  };
  constexpr std::array<Entry, 2> kEntries = {{{"id", 1}, {"verify_jwt", 2}}};
  const auto* found = matchMemberName(kEntries, "Verify_JWT", &Entry::name);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->field, 2);
}

}  // namespace
}  // namespace platform::json
