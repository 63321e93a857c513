// The bounds of a child run: time, standard output, and the tail of standard
// error that is kept.

#include "platform/process/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace platform::process {
namespace {

using namespace std::chrono_literals;

Outcome runShell(const std::string& command, Options options) {
  auto outcome = run({"/bin/sh", "-c", command}, std::move(options));
  EXPECT_TRUE(outcome) << outcome.error().message;
  return outcome.value_or(Outcome{});
}

TEST(ProcessLimits, EndAChildThatRunsOnOrWritesWithoutEnd) {
  Options timed;
  timed.timeLimit = 200ms;
  const Outcome stuck = runShell("exec sleep 30", timed);
  EXPECT_TRUE(stuck.timedOut);
  EXPECT_FALSE(stuck.outputTooLarge);
  EXPECT_EQ(stuck.signal, SIGKILL);

  // Closing its outputs does not let it run past the limit either.
  const Outcome quietlyStuck = runShell("exec >&- 2>&- <&-; exec sleep 30", timed);
  EXPECT_TRUE(quietlyStuck.timedOut);
  EXPECT_EQ(quietlyStuck.signal, SIGKILL);

  Options bounded;
  bounded.maxOutput = 1 << 20;
  const Outcome flood = runShell("exec cat /dev/zero", bounded);
  EXPECT_TRUE(flood.outputTooLarge);
  EXPECT_FALSE(flood.timedOut);
  EXPECT_EQ(flood.signal, SIGKILL);
  // Read one pipe's worth past the bound at most.
  EXPECT_GT(flood.out.size(), std::size_t{1} << 20);
  EXPECT_LE(flood.out.size(), std::size_t{2} << 20);
}

TEST(ProcessLimits, KeepTheLastBytesOfStandardError) {
  Options options;
  options.maxErrorTail = 1000;
  options.maxOutput = 10;
  options.timeLimit = 60s;
  const Outcome loud =
      runShell("head -c 300000 /dev/zero | tr '\\0' x >&2; printf 'the end' >&2; exit 3", options);
  EXPECT_EQ(loud.exitCode, 3);
  EXPECT_TRUE(loud.errorCut);
  EXPECT_EQ(loud.err, std::string(993, 'x') + "the end");

  // Within every bound nothing is flagged or lost.
  const Outcome quiet = runShell("printf 'ok'; printf 'note' >&2", options);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "ok");
  EXPECT_EQ(quiet.err, "note");
  EXPECT_FALSE(quiet.errorCut || quiet.timedOut || quiet.outputTooLarge);
}

}  // namespace
}  // namespace platform::process
