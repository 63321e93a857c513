// The Windows process runner, against child_program.exe from the same build.

#include "platform/process/process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/temp_file.hpp"
#include "platform/win32/wide.hpp"

namespace {

using platform::process::Options;
using platform::process::Outcome;
using platform::process::run;

// The folder of this test program, where child_program.exe is built too.
std::string programFolder() {
  // The call returns the number of characters written, and the resize cuts the unused rest of the
  // buffer away before the path is taken apart.
  std::wstring path(MAX_PATH, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  return platform::win32::toUtf8(std::filesystem::path(path).parent_path().wstring());
}

Options fromBuildFolder() {
  // The search path holds this one folder, so the bare name "child_program" can only find the
  // program of this build.
  Options options;
  options.searchPath = std::vector<std::string>{programFolder()};
  return options;
}

// Puts the program's name before the arguments and runs it. A failed start is recorded with
// EXPECT, as ASSERT cannot return from a function with a result; the caller then goes on with an
// empty Outcome.
Outcome runChild(std::vector<std::string> args, Options options = fromBuildFolder()) {
  args.insert(args.begin(), "child_program");
  auto outcome = run(args, std::move(options));
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().message);
  return outcome ? *outcome : Outcome{};
}

TEST(WindowsProcess, ArgumentsArriveAsGivenThroughTheRuntimesQuoting) {
  // Windows hands a program one command line, which the child's runtime splits again, so quotes,
  // blanks and backslashes before a quote must be escaped to survive. In "a\b c\" the last
  // backslash would otherwise escape the closing quote. "%PATH%" and "^&|<>" mean something only
  // to a shell and must arrive untouched.
  const std::vector<std::string> arguments = {
      "plain",         "",         "two words",         "tab\there",
      "quote\"inside", "\"",       "trailing\\",        "trailing\\\\",
      "back\\\"slash", "a\\b c\\", "\\\\server\\share", "ü and 日本",
      "%PATH%",        "^&|<>"};
  std::vector<std::string> args = {"args"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  const Outcome outcome = runChild(args);
  std::string expected;
  for (const auto& argument : arguments) expected += argument + "\n";
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.exitCode, 0);
}

TEST(WindowsProcess, FeedsInputAndDrainsBothOutputsTogether) {
  // Each far more than a pipe holds: one stream left waiting would hang the run.
  Options options = fromBuildFolder();
  options.input = std::string(3 << 20, 'i');
  const Outcome echoed = runChild({"cat"}, options);
  EXPECT_EQ(echoed.out.size(), std::size_t{3} << 20);
  EXPECT_EQ(echoed.out, std::string(3 << 20, 'i'));

  // The child writes all of standard output before any of standard error, so a runner that first
  // read standard error to its end would wait forever.
  const Outcome both = runChild({"streams", std::to_string(2 << 20)});
  EXPECT_EQ(both.out, std::string(2 << 20, 'o'));
  EXPECT_EQ(both.err, std::string(2 << 20, 'e'));
}

TEST(WindowsProcess, ReportsTheExitStatus) {
  EXPECT_EQ(runChild({"exit", "7"}).exitCode, 7);
  EXPECT_EQ(runChild({"exit", "0"}).exitCode, 0);
}

TEST(WindowsProcess, EndsAChildThatRunsOnOrWritesWithoutEnd) {
  Options slow = fromBuildFolder();
  // The child would sleep for a minute, so the limit of 300 milliseconds is what ends it. A child
  // ended by the runner reports -1, not a status of its own.
  slow.timeLimit = std::chrono::milliseconds(300);
  const Outcome stuck = runChild({"sleep"}, slow);
  EXPECT_TRUE(stuck.timedOut);
  EXPECT_EQ(stuck.exitCode, -1);

  Options bounded = fromBuildFolder();
  // The child never stops by itself: the run can end only because 1 MiB of output is exceeded. The
  // two flags tell the caller which limit was met.
  bounded.maxOutput = 1 << 20;
  const Outcome flood = runChild({"flood"}, bounded);
  EXPECT_TRUE(flood.outputTooLarge);
  EXPECT_FALSE(flood.timedOut);
  EXPECT_EQ(flood.exitCode, -1);
}

TEST(WindowsProcess, KeepsTheLastBytesOfStandardError) {
  Options options = fromBuildFolder();
  // Of the 100000 bytes written to standard error the last 10 are kept, and errorCut tells that
  // the others were dropped. Unlike too much standard output, this does not make the run fail.
  options.maxErrorTail = 10;
  const Outcome outcome = runChild({"streams", "100000"}, options);
  EXPECT_EQ(outcome.err, std::string(10, 'e'));
  EXPECT_TRUE(outcome.errorCut);
}

TEST(WindowsProcess, GivesTheChildOnlyTheEnvironmentAndFolderItIsGiven) {
  Options options = fromBuildFolder();
  // The list replaces the whole environment instead of adding to it, so PATH is unset in the
  // child. The program is still found, because the search path is an option of its own.
  options.environment = std::vector<std::string>{"ZOLVI_SETTING=ä value"};
  EXPECT_EQ(runChild({"env", "ZOLVI_SETTING"}, options).out, "ä value");
  EXPECT_EQ(runChild({"env", "PATH"}, options).out, "<unset>");

  auto folder = platform::fs::TempDirectory::create(
      platform::win32::toUtf8(std::filesystem::temp_directory_path().wstring()), "zolvi-cwd-");
  ASSERT_TRUE(folder.has_value());
  Options inFolder = fromBuildFolder();
  // Only the child gets this folder; the program is still looked up in the build folder.
  inFolder.workingDirectory = folder->path();
  EXPECT_EQ(runChild({"cwd"}, inFolder).out, folder->path());
}

TEST(WindowsProcess, FindsOnlyProgramsOnTheSearchPathNeverScripts) {
  auto folder = platform::fs::TempDirectory::create(
      platform::win32::toUtf8(std::filesystem::temp_directory_path().wstring()), "zolvi-path-");
  ASSERT_TRUE(folder.has_value());
  // cmd.exe would run a script, with its own reading of the command line.
  std::ofstream(std::filesystem::path(platform::win32::toWide(folder->path() + "\\tool.bat")))
      << "@echo ran\r\n";
  Options options;
  // The folder holds tool.bat and nothing else, so the script is there to be found and must still
  // be reported as missing.
  options.searchPath = std::vector<std::string>{folder->path()};
  const auto script = run({"tool"}, options);
  ASSERT_FALSE(script.has_value());
  EXPECT_EQ(script.error().message,
            "failed to start tool: executable file not found in the search path");

  // With its extension, and through PATHEXT as the environment gives it.
  EXPECT_EQ(runChild({"exit", "3"}).exitCode, 3);
  auto named = run({"child_program.exe", "exit", "4"}, fromBuildFolder());
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->exitCode, 4);
  Options onlyCom = fromBuildFolder();
  // A bare name is tried only with the extensions listed in PATHEXT. With .COM alone,
  // child_program.exe does not match, although it lies in the searched folder.
  onlyCom.environment = std::vector<std::string>{"PATHEXT=.COM"};
  EXPECT_FALSE(run({"child_program", "exit", "0"}, onlyCom).has_value());
}

}  // namespace
