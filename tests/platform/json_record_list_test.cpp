#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/json/record_list.hpp"

namespace platform::json {
namespace {

struct Pair {
  std::string left;
  std::string right;
};

constexpr std::array<StringField<Pair>, 2> kFields{
    {{"left", &Pair::left}, {"right", &Pair::right}}};

// The records joined as "left|right;...", or the error after "!".
std::string shown(std::string_view text, std::size_t maxEntries) {
  const auto pairs = readStringRecords<Pair>(
      text, kFields, {.list = "a list of pairs", .element = "a pair"}, maxEntries);
  if (!pairs) return "!" + pairs.error().message;
  std::string out;
  for (const auto& pair : *pairs) out += pair.left + "|" + pair.right + ";";
  return out;
}

// The model's decoders show the matching rules; this is the bound on the
// number of elements, which null elements count towards as well.
TEST(JsonReadStringRecords, RefusesMoreElementsThanTheBound) {
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"([{"left":"a"},null,{"RIGHT":"b","x":[{}]}])", "a|;|;|b;"},
      {R"([{},{},{},{}])", "!the list has more than 3 entries"},
      {R"([{},null,{},null])", "!the list has more than 3 entries"},
      {R"([{},{},{}] x)", "!" + parse(R"([{},{},{}] x)").error().message},
      {R"({"left":"a"})", "!cannot read object into a list of pairs"},
      {R"([1])", "!cannot read number 1 into a pair"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.text, 3), c.expected) << c.text;
}

// Texts of plain string records take the quick scan; each must read as the
// library's reader reads it, and whatever the scan leaves to that reader must
// still read (or fail) the same.
TEST(JsonReadStringRecords, QuickScanReadsWhatTheLibraryReads) {
  const std::string texts[] = {
      R"( [ {"left":"a\n\"b\"\/\u00e9\ud83d\ude00\u0000","RIGHT":"c"} , null, {} ] )",
      R"([{"left":"x","Left":"y","other":"z","right":null}])",
      "[{\"left\":\"h\xC3\xA9 \x7f\"}]",
      "null",
      "[]",
      R"([{"left":"a","n":1}])",
      R"([{"left":"\ud800"}])",
      "[{\"left\":\"bad\xff\"}]",
      "[{\"left\":\"tab\there\"}]",
      R"([{"left":"a"},])",
      R"([{"left":"a"}] x)",
      R"([{},{},{},{}])",
      "\xEF\xBB\xBF[]",
  };
  for (const auto& text : texts) {
    const auto full = readStringRecordsInFull<Pair>(
        text, kFields, {.list = "a list of pairs", .element = "a pair"}, 3);
    EXPECT_EQ(shown(text, 3), full ? shown(text, 3) : "!" + full.error().message) << text;
    if (const auto quick =
            plain::tryRead<Pair>(text, std::span<const StringField<Pair>>(kFields), 3)) {
      ASSERT_TRUE(full) << text;
      ASSERT_EQ(quick->size(), full->size()) << text;
      for (std::size_t i = 0; i < quick->size(); ++i) {
        EXPECT_EQ((*quick)[i].left, (*full)[i].left) << text;
        EXPECT_EQ((*quick)[i].right, (*full)[i].right) << text;
      }
    }
  }
}

}  // namespace
}  // namespace platform::json
