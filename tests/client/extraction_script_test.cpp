/*
 * Runs the extraction script under Deno on eszip archives and checks its exit status, its JSON on
 * standard output and its diagnostics on standard error. Archives are written from lists of
 * modules; the damaged ones are cut short, random or lack the version module. Good input must give
 * exit status 0 and the exact file list, bad input exit status 1 and no output. One further test
 * compares the embedded script with its source file and needs no Deno.
 */
#include "client/extraction_script.hpp"

#include <gtest/gtest.h>

#include <random>

#include "eszip/writer.hpp"
#include "support/deno.hpp"
#include "support/files.hpp"

namespace zolvi::client {
namespace {

using eszip::Module;

// The module of this name holds the bundle version as its content. It may stand anywhere in the
// list, and it does not appear among the extracted files.
constexpr char kVersionSpecifier[] = "---SUPABASE-ESZIP-VERSION-ESZIP---";

// A failed write is reported and yields an empty archive, so the helper does not read a missing
// value.
std::string archiveOf(const std::vector<Module>& modules) {
  auto archive = eszip::writeArchive(modules);
  EXPECT_TRUE(archive.has_value());
  return archive.value_or("");
}

// Each of `lines` must begin a line of `err`, in this order.
void expectLinesInOrder(const std::string& err, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const auto& label : lines) {
    // The newline put in front lets a label match on the first line too. A label found mid-line
    // does not count.
    const auto at = ("\n" + err).find("\n" + label, from);
    ASSERT_NE(at, std::string::npos)
        << "no line \"" << label << "\" after offset " << from << " in:\n"
        << err;
    // Moves past the newline just matched, so the next label needs a later line, even if it has
    // the same text.
    from = at + 1;
  }
}

// A fatal failure in SetUp skips the test body, so a Deno that cannot be used is reported once per
// test as its own problem and not as wrong output.
class ExtractionScript : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(testsupport::denoProblem(), ""); }
};

TEST(ExtractionScriptText, IsTheScriptFileUnchanged) {
  const std::string text =
      testsupport::readFile(std::string(ZOLVI_SOURCE_DIR) + "/src/client/parse_eszip.ts");
  // Without this check two empty texts would pass as equal.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(extractionScript(), text);
  EXPECT_EQ(extractionScript().find('\r'), std::string_view::npos);
  EXPECT_NE(extractionScript().find("from \"npm:@deno/eszip@0.106.0\";"), std::string_view::npos);
}

TEST_F(ExtractionScript, NamesFilesByTheBundleVersion) {
  struct Case {
    std::string what;
    std::vector<Module> modules;
    std::string out;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"version 2, paths and file URLs",
       {{kVersionSpecifier, "2.0"},
        {"/src/index.ts", "a"},
        {"file:///src/util.ts", "b"},
        {"src/index.ts", "c"},
        {"file:///a b.ts", "d"}},
       R"([{"name":"/src/index.ts","content":"a"},{"name":"/src/util.ts","content":"b"},)"
       R"({"name":"/index.ts","content":"c"},{"name":"/a%20b.ts","content":"d"}])"
       "\n",
       {}},
      {"version 1, a path is no URL",
       {{kVersionSpecifier, "1"}, {"/src/index.ts", "a"}, {"file:///src/util.ts", "b"}},
       R"([{"name":"index.ts","content":"a"},{"name":"/src/util.ts","content":"b"}])"
       "\n",
       {"Failed to parse URL: /src/index.ts"}},
      {"a version that is no number counts as 0",
       {{kVersionSpecifier, "v2"}, {"/src/index.ts", "a"}},
       R"([{"name":"index.ts","content":"a"}])"
       "\n",
       {"Failed to parse URL: /src/index.ts"}},
      {"parseInt rules: blanks, then digits up to the first other character",
       {{kVersionSpecifier, "  3rd"}, {"/src/index.ts", "a"}},
       R"([{"name":"/src/index.ts","content":"a"}])"
       "\n",
       {}},
      {"six prefixes are dropped, others kept; the same name twice stands twice",
       {{"npm:left-pad", "n"},
        {kVersionSpecifier, "2.0"},
        {"static:a.txt", "s"},
        {"vfs:b", "v"},
        {"https://deno.land/x.ts", "h"},
        {"jsr:@std/path", "j"},
        {"---internal", "i"},
        {"http://example.com/lib/x.ts", "x"},
        {"file:///lib/x.ts", "y"},
        {"/lib/x.ts", "z"}},
       R"([{"name":"x.ts","content":"x"},{"name":"/lib/x.ts","content":"y"},)"
       R"({"name":"/lib/x.ts","content":"z"}])"
       "\n",
       // "file://" in front of an http URL gives no URL: the last piece names it.
       {"Failed to parse URL: file://http://example.com/lib/x.ts"}},
      {"every module dropped",
       {{kVersionSpecifier, "2.0"}, {"npm:a", "a"}, {"https://x/y.ts", "y"}},
       "[]\n",
       {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto result = testsupport::runExtractionScript(archiveOf(test.modules));
    // A name that is no URL costs a warning but not the run: the exit status stays 0 and the file
    // is still listed.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, test.out);
    expectLinesInOrder(result.err, test.warnings);
  }
}

TEST_F(ExtractionScript, EndsWithStatus1AndItsDiagnosticsOnDamagedInput) {
  const std::string good =
      archiveOf({{kVersionSpecifier, "2.0"}, {"file:///index.ts", "export default 1;\n"}});
  std::mt19937 generator(7);  // NOLINT(cert-msc51-cpp): the same bytes on every run
  std::string garbage(4096, '\0');
  for (auto& byte : garbage) byte = static_cast<char>(generator());
  // The innermost step reports first and the outermost last, which is why the order is checked as
  // well.
  const std::vector<std::string> unparsable = {
      "Error parsing bytes:", "Error in parseEszip:", "Fatal error:"};
  struct Case {
    std::string what;
    std::string input;
    std::vector<std::string> lines;
  };
  // The first line tells how far the script came. Cut by 8 bytes at the end, the archive still has
  // a whole header, so loading fails instead of parsing. Without a version module the bytes are
  // sound, and neither of those two messages is expected.
  const std::vector<Case> cases = {
      {"empty input", "", unparsable},
      {"random bytes", garbage, unparsable},
      {"the right magic, then random bytes", "ESZIP2.3" + garbage, unparsable},
      {"cut inside the modules header", good.substr(0, 30), unparsable},
      {"cut inside the sources",
       good.substr(0, good.size() - 8),
       {"Error loading parser:", "Error in parseEszip:", "Fatal error:"}},
      {"no version module",
       archiveOf({{"file:///index.ts", "a"}}),
       {"Error in parseEszip:", "Fatal error:"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto result = testsupport::runExtractionScript(test.input);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // Output stays empty on failure, so a reader of the JSON does not get part of a list.
    EXPECT_EQ(result.out, "");
    expectLinesInOrder(result.err, test.lines);
  }
}

}  // namespace
}  // namespace zolvi::client
