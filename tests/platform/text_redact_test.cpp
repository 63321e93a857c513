#include <gtest/gtest.h>

#include "platform/text/redact.hpp"

namespace platform::text {
namespace {

TEST(Redactor, HidesEverySecretWhereverItStands) {
  const Redactor redact({"s3cret", "", "s3cret-longer", "key"});
  EXPECT_EQ(redact("no secrets here"), "no secrets here");
  EXPECT_EQ(redact("s3cret"), "***");
  EXPECT_EQ(redact("a s3cret-longer b key c s3cretkey"), "a *** b *** c ******");
  EXPECT_EQ(redact(""), "");
  EXPECT_EQ(Redactor({})("anything"), "anything");
  EXPECT_EQ(Redactor({""})("anything"), "anything");
}

}  // namespace
}  // namespace platform::text
