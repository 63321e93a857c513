// The failure shape: context goes in front of a cause without losing what the
// cause says about the answer, and PLATFORM_TRY passes an error up unchanged.

#include "platform/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Error;
using platform::ErrorKind;
using platform::Result;

Error readFailure() { return Error{"connection reset", ErrorKind::kRead, 502, "{\"par"}; }

TEST(Error, ContextKeepsTheKindStatusAndBodyOfTheCause) {
  const Error wrapped = platform::wrapError("download", platform::wrapError("read", readFailure()));
  EXPECT_EQ(wrapped.message, "download: read: connection reset");
  EXPECT_EQ(wrapped.kind, ErrorKind::kRead);
  EXPECT_EQ(wrapped.status, 502);
  EXPECT_EQ(wrapped.body, "{\"par");
  EXPECT_EQ(platform::withKind(ErrorKind::kExtract, wrapped).kind, ErrorKind::kExtract);
}

Result<std::string> word(bool ok) {
  if (!ok) return std::unexpected(readFailure());
  return std::string("word");
}

Result<void> check(bool ok) {
  if (!ok) return platform::fail("refused", ErrorKind::kStatus);
  return {};
}

// Each step runs only when the ones before it succeeded.
Result<std::string> twoSteps(bool first, bool second, int& steps) {
  std::string value = PLATFORM_TRY(word(first));
  ++steps;
  PLATFORM_TRY(check(second));
  ++steps;
  return value + "!";
}

TEST(PlatformTry, GivesTheValueOrReturnsTheErrorUnchanged) {
  int steps = 0;
  EXPECT_EQ(twoSteps(true, true, steps), "word!");
  EXPECT_EQ(steps, 2);

  steps = 0;
  const auto failedFirst = twoSteps(false, true, steps);
  ASSERT_FALSE(failedFirst);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(failedFirst.error().message, "connection reset");
  EXPECT_EQ(failedFirst.error().kind, ErrorKind::kRead);
  EXPECT_EQ(failedFirst.error().status, 502);
  EXPECT_EQ(failedFirst.error().body, "{\"par");

  steps = 0;
  const auto failedSecond = twoSteps(true, false, steps);
  ASSERT_FALSE(failedSecond);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(failedSecond.error().message, "refused");
  EXPECT_EQ(failedSecond.error().kind, ErrorKind::kStatus);
}

}  // namespace
