/*
 * Feeds JSON text to the decoder for downloaded files and compares either the resulting list or
 * the exact error message. Accepted lists are flattened to one string per file through pairs(), so
 * a mismatch prints readably; refused inputs are compared word for word, which ties these tests to
 * the JSON parser's own wording for syntax errors.
 */
#include <gtest/gtest.h>

#include "model/downloaded_file.hpp"

namespace zolvi::model {
namespace {

// "name|content" per file, for comparing whole lists at a glance.
std::vector<std::string> pairs(const std::vector<DownloadedFile>& files) {
  std::vector<std::string> result;
  result.reserve(files.size());
  for (const auto& file : files) result.push_back(file.Name + "|" + file.Content);
  return result;
}

TEST(DecodeDownloadedFiles, ReadsTheScriptsAnswer) {
  struct Case {
    std::string json;
    std::vector<std::string> files;
  };
  // Keys match in any letter case and the later of two wins, so name x followed by Name y gives y.
  // Unknown keys are skipped with whatever is nested in them, which is why the inner "no" never
  // shows up. Null, as an element or a value, leaves empty strings, and a top-level null is an
  // empty list. The invalid byte ff becomes the replacement character, ef bf bd in UTF-8.
  const Case cases[] = {
      {"[{\"name\":\"/index.ts\",\"content\":\"Deno.serve();\\n\"}]\n",
       {"/index.ts|Deno.serve();\n"}},
      {"[]\n", {}},
      {"null", {}},
      {R"( [ {"NAME":"a","Content":"b"}, {"name":"x","Name":"y"} ] )", {"a|b", "y|"}},
      {R"([{"name":"a","size":3,"meta":{"deep":[1,{"name":"no"}]},"flag":true}])", {"a|"}},
      {R"([null,{"name":null,"content":null},{}])", {"|", "|", "|"}},
      {R"([{"name":"h\u00e9","content":"\ud83d\ude00 \"q\""}])", {"hé|😀 \"q\""}},
      {"[{\"name\":\"bad\xff\",\"content\":\"\"}]", {"bad\xef\xbf\xbd|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto files = decodeDownloadedFiles(c.json);
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(pairs(*files), c.files);
  }
}

TEST(DecodeDownloadedFiles, RefusesAnythingButOneListOfFiles) {
  struct Case {
    std::string json;
    std::string error;
  };
  const Case cases[] = {
      {R"({"name":"a"})", "cannot read object into a list of downloaded files"},
      {R"("a")", "cannot read string into a list of downloaded files"},
      {R"(["a"])", "cannot read string into a downloaded file"},
      {R"([[]])", "cannot read array into a downloaded file"},
      {R"([{"name":1}])", "cannot read number 1 into field name of type string"},
      {R"([{"Content":{"a":1}}])", "cannot read object into field content of type string"},
      {R"([{"name":["a"]}])", "cannot read array into field name of type string"},
      {R"([{"content":false}])", "cannot read bool into field content of type string"},
      {"[]\n[]\n",
       "parse error at line 2, column 1: syntax error while parsing value - unexpected '['; "
       "expected end of input"},
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a "
       "literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto files = decodeDownloadedFiles(c.json);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message, c.error);
  }
}

}  // namespace
}  // namespace zolvi::model
