// Every list read from a peer stops at platform::json::kMaxListEntries
// elements: a hostile answer of millions of "{}" must fail as a decoding
// error, never grow the tool by hundreds of bytes per element.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/function.hpp"
#include "model/function_slugs.hpp"
#include "model/secret.hpp"
#include "platform/json/json.hpp"

namespace zolvi::model {
namespace {

std::string emptyObjects(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "{}" : ",{}";
  return text + "]";
}

TEST(ListBound, EveryDecoderReadsTheBoundAndRefusesOneMore) {
  using Decode = std::function<platform::Result<std::size_t>(std::string_view)>;
  const auto sizeOf = [](auto result) -> platform::Result<std::size_t> {
    if (!result) return std::unexpected(result.error());
    return result->size();
  };
  const std::pair<const char*, Decode> decoders[] = {
      {"functions", [](std::string_view text) { return forEachFunction(text, [](auto&) {}); }},
      {"function entries",
       [&](std::string_view text) { return sizeOf(decodeFunctionEntries(text)); }},
      {"secrets", [&](std::string_view text) { return sizeOf(decodeSecretList(text)); }},
  };
  const std::string atTheBound = emptyObjects(platform::json::kMaxListEntries);
  const std::string beyond = emptyObjects(platform::json::kMaxListEntries + 1);
  for (const auto& [name, decode] : decoders) {
    const auto read = decode(atTheBound);
    ASSERT_TRUE(read) << name << ": " << read.error().message;
    EXPECT_EQ(*read, 100000u) << name;
    const auto refused = decode(beyond);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message, "the list has more than 100000 entries") << name;
  }
}

}  // namespace
}  // namespace zolvi::model
