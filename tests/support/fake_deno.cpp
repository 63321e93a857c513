/*
 * Puts a shell script named `deno` in a temporary directory and lets tests choose its behaviour
 * through files. answer() writes up to three facts about a bundle under the bundle's own text as
 * file name, and the script looks them up when it runs, so answers may be added after
 * construction.
 */
#include "support/fake_deno.hpp"

#include <filesystem>

namespace testsupport {
namespace {

constexpr std::string_view kSystemPath = "/usr/bin:/bin";

}  // namespace

FakeDeno::FakeDeno() {
  const std::string answers = (dir_.path() / "answers").string();
  std::filesystem::create_directories(answers);
  // The path of the answers is pasted between single quotes, so it must not contain one. $(cat)
  // drops trailing line breaks: a bundle "a\n" is looked up as "a".
  const auto script = dir_.write(
      "bin/deno",
      "#!/bin/sh\n"
      "# Stands in for Deno: answers by the bundle on standard input.\n"
      "answers='" +
          answers +
          "'\n"
          "bundle=$(cat)\n"
          "if [ -f \"$answers/$bundle.err\" ]; then cat \"$answers/$bundle.err\" >&2; fi\n"
          "if [ -f \"$answers/$bundle.out\" ]; then cat \"$answers/$bundle.out\"; fi\n"
          "if [ -f \"$answers/$bundle.status\" ]; then exit \"$(cat "
          "\"$answers/$bundle.status\")\"; fi\n"
          "exit 0\n");
  // Without the execute permission, a search along PATH would not run the script.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

void FakeDeno::answer(std::string_view bundle, std::string_view out, int status,
                      std::string_view err) const {
  const std::string base = "answers/" + std::string(bundle);
  dir_.write(base + ".out", out);
  dir_.write(base + ".err", err);
  dir_.write(base + ".status", std::to_string(status));
}

std::string FakeDeno::pathEntry() const {
  return "PATH=" + (dir_.path() / "bin").string() + ":" + std::string(kSystemPath);
}

std::string FakeDeno::pathWithoutDeno() { return "PATH=" + std::string(kSystemPath); }

std::string filesJson(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string text = "[";
  for (const auto& [name, content] : files) {
    // More than the opening bracket means an object is already there. Files (a, x) and (b, y) give
    // [{"name":"a","content":"x"},{"name":"b","content":"y"}].
    if (text.size() > 1) text += ",";
    text += R"({"name":")" + name + R"(","content":")" + content + R"("})";
  }
  return text + "]\n";
}

}  // namespace testsupport
