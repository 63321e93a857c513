// The table of urlPathname's tests, run through Deno's own URL parser in one
// process: every expected answer is what Deno 2 answers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "support/deno.hpp"
#include "support/run.hpp"
#include "support/url_path_cases.hpp"

namespace {

constexpr const char* kPathnames = R"(
const inputs = JSON.parse(await new Response(Deno.stdin.readable).text());
console.log(JSON.stringify(inputs.map((text) => {
  try {
    return new URL(text).pathname;
  } catch {
    return null;
  }
})));
)";

TEST(UrlPathUnderDeno, DenoAnswersEveryPathOfTheTable) {
  ASSERT_EQ(testsupport::denoProblem(), "");
  const auto& cases = testsupport::urlPathCases();
  nlohmann::json inputs = nlohmann::json::array();
  for (const testsupport::UrlPathCase& row : cases) inputs.push_back(std::string(row.input));
  testsupport::RunOptions options;
  options.env = testsupport::denoEnvironment();
  // Bytes that are no UTF-8 reach Deno as U+FFFD, as a JavaScript string holds them.
  options.input = inputs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const testsupport::RunResult result =
      testsupport::runProgram({testsupport::denoBinary(), "eval", kPathnames}, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json answers = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_TRUE(answers.is_array()) << result.out;
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].input));
    if (cases[i].pathname) {
      ASSERT_TRUE(answers[i].is_string()) << answers[i].dump();
      EXPECT_EQ(answers[i].get<std::string>(), *cases[i].pathname);
    } else {
      EXPECT_TRUE(answers[i].is_null()) << answers[i].dump();
    }
  }
}

}  // namespace
