#include "eszip/writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "eszip/extract.hpp"
#include "instance/api/function_bundle.hpp"
#include "model/downloaded_file_name.hpp"
#include "platform/http/content_decoder.hpp"
#include "support/deno.hpp"

namespace eszip {
namespace {

using zolvi::instance::buildFunctionBundle;
using zolvi::instance::kBundleVersion;
using zolvi::instance::kVersionSpecifier;
using zolvi::instance::moduleSpecifier;
using zolvi::instance::UploadedFile;

using nlohmann::ordered_json;

// Marks an archive as version 2, which changes how names without a scheme are read. It need not
// come first and is not listed among the extracted files.
const Module kVersion2{kVersionSpecifier, kBundleVersion};

// What the extraction script prints for these (name, content) pairs.
std::string extracted(const std::vector<std::pair<std::string, std::string>>& files) {
  // The result is compared as text, so ordered_json is needed to keep "name" before "content", and
  // the explicit array makes an empty list print as [] instead of null. Contents must be valid
  // UTF-8, since dump() throws on anything else.
  auto array = ordered_json::array();
  for (const auto& [name, content] : files) array.push_back({{"name", name}, {"content", content}});
  return array.dump() + "\n";
}

class EszipRoundTrip : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a machine without a usable Deno
  // reports that problem instead of a failed extraction.
  void SetUp() override { ASSERT_EQ(testsupport::denoProblem(), ""); }
};

TEST_F(EszipRoundTrip, TheParserReadsBackEveryModuleUnchanged) {
  const std::string large(200'000, 'x');  // offsets beyond 16 bits
  struct Case {
    std::string what;
    std::vector<Module> modules;
    std::string expected;
  };
  // The specifiers go in as written, so the blank in "my file.ts" is still raw in the archive and
  // becomes %20 only when the name is read as a URL. Empty sources stand at both ends to show that
  // an entry without bytes does not shift its neighbours, and the 200,000 bytes of b.ts exceed
  // what a 16-bit length could hold (65,535).
  const std::vector<Case> cases = {
      {"one module",
       {kVersion2, {"file:///index.ts", "export default 1;\n"}},
       extracted({{"/index.ts", "export default 1;\n"}})},
      {"names and contents",
       {kVersion2,
        {"file:///index.ts", "import { greet } from \"../_shared/greet.ts\";\n"},
        {"file:///lib/util.ts", "// h\xc3\xa9llo \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac\n"},
        {"file:///empty.ts", ""},
        {"file:///_shared/greet.ts", "export const greet = \"\\\"hi\\\"\";\r\n"},
        {"file:///my file.ts", "\t\x01"}},
       extracted({{"/index.ts", "import { greet } from \"../_shared/greet.ts\";\n"},
                  {"/lib/util.ts", "// h\xc3\xa9llo \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac\n"},
                  {"/empty.ts", ""},
                  {"/_shared/greet.ts", "export const greet = \"\\\"hi\\\"\";\r\n"},
                  {"/my%20file.ts", "\t\x01"}})},
      {"empty sources first and last",
       {{"file:///a.ts", ""}, kVersion2, {"file:///b.ts", large}, {"file:///c.ts", ""}},
       extracted({{"/a.ts", ""}, {"/b.ts", large}, {"/c.ts", ""}})},
      {"only the version module", {kVersion2}, "[]\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto archive = writeArchive(test.modules);
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    const auto result = testsupport::runExtractionScript(*archive);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, test.expected);
  }
}

TEST(EszipWriter, WritesTheLayoutByteForByte) {
  const auto archive = writeArchive({{"a", "xy"}, {"b", ""}});
  ASSERT_TRUE(archive.has_value());
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes that a plain literal would end at. An entry is a 4-byte name
  // length, the name, 1 byte, a 4-byte source offset, a 4-byte source length, 8 zero bytes and 1
  // byte: 4+1+1+4+4+8+1 = 23 for a one-letter name, and two of them make 46, or 0x2e. The empty
  // source of "b" has offset 0, not the 2 at which the sources end.
  const std::string expected =
      "ESZIP2.3"s + "\0\0\0\4"s + "\0\0\1\0"s +  // options: no checksum, digest size 0
      "\0\0\0\x2e"s +                            // modules header: 2 entries of 23 bytes
      "\0\0\0\1a"s + "\0"s + "\0\0\0\0"s + "\0\0\0\2"s + "\0\0\0\0\0\0\0\0"s + "\0"s +
      "\0\0\0\1b"s + "\0"s + "\0\0\0\0"s + "\0\0\0\0"s + "\0\0\0\0\0\0\0\0"s + "\0"s +
      "\0\0\0\0"s +    // npm snapshot
      "\0\0\0\2xy"s +  // sources
      "\0\0\0\0"s;     // source maps
  EXPECT_EQ(*archive, expected);
}

TEST(EszipWriter, RefusesARepeatedSpecifier) {
  // Differing contents do not help: the specifier alone decides. A repeated upload must therefore
  // be merged before it gets here, as the next test shows for buildFunctionBundle.
  const auto archive = writeArchive({{"file:///a.ts", "1"}, {"file:///a.ts", "2"}});
  ASSERT_FALSE(archive.has_value());
  EXPECT_EQ(archive.error().message, "module \"file:///a.ts\" is given twice");
}

TEST_F(EszipRoundTrip, ABundleGivesBackTheDeployedFilesBelowTheOutputDirectory) {
  // lib/util.ts comes twice: the later content wins but keeps the earlier place in the order.
  // "../../../escape.ts" climbs above the root, where a URL path cannot go, so it is read back as
  // /escape.ts.
  const std::vector<UploadedFile> files = {
      {"index.ts", "import \"./lib/util.ts\";"},
      {"lib/util.ts", "util"},
      {"../_shared/greet.ts", "greet"},
      {"../_shared/utils/cors.ts", "cors"},
      {"./lib/../other.ts", "other"},
      {"../../../escape.ts", "escape"},
      {"odd #1?.ts", "odd"},
      {"back\\slash.ts", "back"},
      {"caf\xc3\xa9.ts", "cafe"},
      {"100%.ts", "percent"},
      {"lib/util.ts", "util, uploaded again"},
  };
  const auto bundle = buildFunctionBundle(files);
  ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
  const auto result = testsupport::runExtractionScript(*bundle);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, extracted({{"/index.ts", "import \"./lib/util.ts\";"},
                                   {"/lib/util.ts", "util, uploaded again"},
                                   {"/_shared/greet.ts", "greet"},
                                   {"/_shared/utils/cors.ts", "cors"},
                                   {"/other.ts", "other"},
                                   {"/escape.ts", "escape"},
                                   {"/odd%20%231%3F.ts", "odd"},
                                   {"/back%5Cslash.ts", "back"},
                                   {"/caf%C3%A9.ts", "cafe"},
                                   {"/100%25.ts", "percent"}}));
}

// The bundles the instance serves, read back by the reader: every file's
// bytes unchanged (text or not), its name the percent-encoded path.
TEST(EszipWriter, TheInstancesBundlesReadBackByteForByte) {
  // The length is given because the literal starts with a NUL and would otherwise yield an empty
  // string. The last two bytes are not valid UTF-8, so this content could not pass through
  // extracted().
  const std::string binary("\0asm\1\0\0\0\xff\xfe", 10);
  const std::string large(300'000, 'x');
  const std::vector<UploadedFile> files = {
      {"index.ts", "import \"./lib/util.ts\";\n"},
      {"lib/util.ts", "\xEF\xBB\xBFutil"},
      {"../_shared/greet.ts", "greet"},
      {"my file.ts", "blank"},
      {"100%.ts", "percent"},
      {"a%41.ts", "escape"},
      {"caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.ts", "non-ASCII"},
      {"odd #1?.ts", "odd"},
      {"empty.ts", ""},
      {"module.wasm", binary},
      {"large.js", large},
  };
  const auto bundle = buildFunctionBundle(files);
  ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
  const auto read = extractSourceFiles(*bundle, platform::http::kMaxBodySize);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& file : read->files) got.emplace_back(file.name, std::string(file.content));
  // The one leading BOM goes, as the extraction rules remove it.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/index.ts", "import \"./lib/util.ts\";\n"},
      {"/lib/util.ts", "util"},
      {"/_shared/greet.ts", "greet"},
      {"/my%20file.ts", "blank"},
      {"/100%25.ts", "percent"},
      {"/a%2541.ts", "escape"},
      {"/caf%C3%A9/%E6%97%A5%E6%9C%AC.ts", "non-ASCII"},
      {"/odd%20%231%3F.ts", "odd"},
      {"/empty.ts", ""},
      {"/module.wasm", binary},
      {"/large.js", large},
  };
  EXPECT_EQ(got, expected);
  // And the tool's decoding of the names gives back the uploaded ones.
  ASSERT_EQ(read->files.size(), files.size());
  // Starts after ../_shared/greet.ts at index 2, whose ".." is gone from the name read back, so
  // "/" plus the uploaded name would not match. A further upload with ".." must stand before the
  // start index too. For the rest one decoding is enough: "/a%2541.ts" becomes "/a%41.ts", the
  // uploaded name.
  for (std::size_t i = 3; i < files.size(); ++i) {
    EXPECT_EQ(zolvi::model::decodedFileName(read->files[i].name), "/" + files[i].name);
  }
}

// A reader decodes each escape once; a "%" written as itself would turn
// "%41" in a file name into "A".
TEST(ModuleSpecifier, EscapesEveryByteThatWouldNotReadBackAsItself) {
  // A "%" is escaped even where it already looks like an escape, so "%25" becomes "%2525", while
  // "/" stays as the separator. Left raw, "#" and "?" would end the path, and a URL parser would
  // drop the tab and take the backslash for a slash.
  const std::pair<std::string, std::string> cases[] = {
      {"100%.ts", "file:///100%25.ts"},           {"a%41.ts", "file:///a%2541.ts"},
      {"%25/x.ts", "file:///%2525/x.ts"},         {"a b\t#?\\.ts", "file:///a%20b%09%23%3F%5C.ts"},
      {"caf\xc3\xa9.ts", "file:///caf%C3%A9.ts"},
  };
  for (const auto& [name, specifier] : cases) EXPECT_EQ(moduleSpecifier(name), specifier) << name;
}

// The specifier's own path: what a file URL holds after its host, up to a
// query or fragment; for names that are no file URLs, nothing.
TEST(EszipReader, HandsTheSpecifiersOwnPathBesideTheName) {
  struct Case {
    std::string what;
    std::vector<Module> modules;
    std::vector<std::pair<std::string, std::string>> expected;  // name, specifier's path
  };
  const std::vector<Case> cases = {
      {"file URLs",
       {kVersion2,
        {"file:///../_shared/x.ts", "a"},
        {"file:///a/./../b.ts?v=1#top", "b"},
        {"file://host/c.ts", "c"},
        {"file:///%2e%2e/d.ts", "d"}},
       {{"/_shared/x.ts", "/../_shared/x.ts"},
        {"/b.ts", "/a/./../b.ts"},
        {"/c.ts", "/c.ts"},
        {"/d.ts", "/%2e%2e/d.ts"}}},
      {"a version 2 name without its scheme",
       {kVersion2, {"/../e.ts", "e"}},
       {{"/e.ts", "/../e.ts"}}},
      {"version 0 names",
       {{"../lib/f.ts", "f"}, {"file:///../g.ts", "g"}},
       {{"f.ts", ""}, {"/g.ts", "/../g.ts"}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto archive = writeArchive(test.modules);
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    const auto read = extractSourceFiles(*archive, 1 << 20);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& file : read->files) got.emplace_back(file.name, file.specifierPath);
    EXPECT_EQ(got, test.expected);
  }
}

// Shared code keeps the ".." that leads out of the function's folder, so it
// stays apart from a function's own folder of the same name; dots inside the
// function resolve.
TEST(ModuleSpecifier, KeepsTheStepsOutOfTheFunctionsFolder) {
  // In "./lib/../../_shared/x.ts" the first ".." cancels lib and the second has nothing left to
  // cancel, so exactly one step out remains.
  const std::pair<std::string, std::string> cases[] = {
      {"../_shared/cors.ts", "file:///../_shared/cors.ts"},
      {"_shared/cors.ts", "file:///_shared/cors.ts"},
      {"./lib/../../_shared/x.ts", "file:///../_shared/x.ts"},
      {"../../up.ts", "file:///../../up.ts"},
      {"lib/../other.ts", "file:///other.ts"},
  };
  for (const auto& [name, specifier] : cases) EXPECT_EQ(moduleSpecifier(name), specifier) << name;

  // Read back, both have the name a URL gives them, and the reader hands the
  // specifier's own path beside it.
  const auto bundle =
      buildFunctionBundle({{"../_shared/cors.ts", "shared"}, {"_shared/cors.ts", "own"}});
  // The two specifiers differ, so the writer does not take them for a repeated module.
  ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
  const auto read = extractSourceFiles(*bundle, 1 << 20);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  std::vector<std::vector<std::string>> got;
  for (const auto& file : read->files) {
    got.push_back({file.name, file.specifierPath, std::string(file.content)});
  }
  // Only the middle column tells the two files apart; code that keys on the name alone would let
  // one replace the other. The parentheses around the vector keep the macro from splitting its
  // arguments at the commas.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{
                     {"/_shared/cors.ts", "/../_shared/cors.ts", "shared"},
                     {"/_shared/cors.ts", "/_shared/cors.ts", "own"}}));
}

}  // namespace
}  // namespace eszip
