/*
 * Checks the env-file writer, its refusals and the parser against one another. Sample values go
 * through formatEnvLine to an expected line and back through parseEnvFile to the same value, while
 * values and names that no line can hold must yield a non-empty refusal. The parser is also fed
 * hand-written text, with forms such as unquoted values and an export prefix, and broken lines
 * whose number it must report.
 */
#include "instance/functions_folder/env_file.hpp"

#include <gtest/gtest.h>

namespace zolvi::instance {
namespace {

// What compose reads must be the value, byte for byte: single quotes take
// everything literally but cannot hold "'" (nor "\" before the closing
// one); double quotes undo \\ \" \$ and would expand a bare "$NAME".
TEST(EnvFile, WritesEachValueInAFormComposeReadsBackUnchanged) {
  struct Case {
    std::string value;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"plain", "K='plain'\n"},
      {"", "K=''\n"},
      {"  blanks kept  ", "K='  blanks kept  '\n"},
      {"$HOME and ${PATH} and $$", "K='$HOME and ${PATH} and $$'\n"},
      {"a #comment", "K='a #comment'\n"},
      {R"(say "hi")", R"(K='say "hi"')"
                      "\n"},
      {"tab\there", "K='tab\there'\n"},
      {"it's", "K=\"it's\"\n"},
      {R"(C:\dir\)", R"(K="C:\\dir\\")"
                     "\n"},
      {R"(it's "$5" \n)", R"(K="it's \"\$5\" \\n")"
                          "\n"},
      {"caf\xc3\xa9", "K='caf\xc3\xa9'\n"},
  };
  for (const auto& [value, line] : cases) {
    EXPECT_EQ(formatEnvLine("K", value), line) << value;
    EXPECT_EQ(envValueRefusal("K", value), "") << value;
    auto parsed = parseEnvFile(formatEnvLine("K", value));
    ASSERT_TRUE(parsed.has_value()) << value << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, (std::vector<EnvEntry>{{"K", value}})) << line;
  }
}

TEST(EnvFile, RefusesWhatNoLineCanHold) {
  // The explicit length 3 keeps the NUL and the "b" after it; built from the literal alone, the
  // string would end at "a" and be a valid value.
  for (const std::string& value :
       std::vector<std::string>{"a\nb", "a\rb", std::string("a\0b", 3)}) {
    const auto refusal = envValueRefusal("TOKEN", value);
    EXPECT_NE(refusal.find("the secret \"TOKEN\" holds a line break or a NUL byte"),
              std::string::npos);
    EXPECT_EQ(refusal.find(value), std::string::npos);  // the value never shows
  }
  for (const char* name : {"A", "_a1", "LONG_NAME_2"}) EXPECT_EQ(envNameRefusal(name), "");
  for (const char* name : {"", "1A", "A-B", "A=B", "A B", "A\nB", "A.B"}) {
    EXPECT_NE(envNameRefusal(name), "") << name;
  }
}

TEST(EnvFile, ReadsTheLinesComposeReads) {
  const auto parsed = parseEnvFile(
      "# a comment\n"
      "\n"
      "export A=unquoted value # comment\n"
      "B = 'single \\n kept'\n"
      "C=\"tab\\tand \\q and $$\"\r\n"
      "D=\n"
      "E=x$$y\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(*parsed, (std::vector<EnvEntry>{{"A", "unquoted value"},
                                            {"B", "single \\n kept"},
                                            {"C", "tab\tand \\q and $"},
                                            {"D", ""},
                                            {"E", "x$y"}}));
  // "OK=2" is well formed and fails only because the line put before it already sets OK.
  for (const std::string& broken :
       std::vector<std::string>{"A=\"open\n", "A='open\n", "no equals\n", "1A=x\n",
                                "A='x' trailing\n", "A=\"line\\nbreak\"\n", "OK=2\n"}) {
    const auto refused = parseEnvFile("OK=1\n" + broken);
    ASSERT_FALSE(refused.has_value()) << broken;
    EXPECT_TRUE(refused.error().message.starts_with("line 2: ")) << refused.error().message;
  }
}

}  // namespace
}  // namespace zolvi::instance
