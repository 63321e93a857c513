// The real zolvi binary deploying the example project to an in-process
// instance, whose store shows exactly what arrived.

#include <gtest/gtest.h>

#include "running_instance.hpp"
#include "support/files.hpp"
#include "support/run.hpp"

namespace zolvi::instance {
namespace {

using namespace testkit;

// ZOLVI_SOURCE_DIR is a macro the build has to define as a string; the example project is found
// from there, not from the directory the test runs in.
const std::string kExamples = std::string(ZOLVI_SOURCE_DIR) + "/examples";

std::string readExample(const std::string& relative) {
  return testsupport::readFile(kExamples + "/supabase/functions/" + relative);
}

TEST(ZolviAgainstInstance, DeployStoresEveryFileUnderItsUploadedName) {
  RunningInstance instance;
  // The two settings point the binary at this instance and give it the key the instance expects,
  // so the deploy goes to the test's own store.
  const testsupport::RunOptions options{
      {"SUPABASE_API_URL=" + instance.url(), std::string("SUPABASE_API_KEY=") + kKey},
      kExamples,
      ""};

  const auto result = testsupport::runZolvi({"deploy", "hello-world"}, options);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

  auto files = instance.store().functionFiles("hello-world");
  // There are two layers to check before reading: the outer one fails on a store error, the inner
  // one is empty when no function has the slug.
  ASSERT_TRUE(files.has_value() && files->has_value());
  ASSERT_EQ((*files)->size(), 2u);
  EXPECT_EQ((*files)->at(0).name, "index.ts");
  EXPECT_EQ((*files)->at(0).content, readExample("hello-world/index.ts"));
  // The uploaded name is relative to the function's own directory: from hello-world,
  // ../_shared/cors.ts is the _shared/cors.ts read for the comparison below.
  EXPECT_EQ((*files)->at(1).name, "../_shared/cors.ts");
  EXPECT_EQ((*files)->at(1).content, readExample("_shared/cors.ts"));
  auto function = instance.store().findFunction("hello-world");
  ASSERT_TRUE(function.has_value() && function->has_value());
  EXPECT_EQ((*function)->entrypointPath, "index.ts");
}

}  // namespace
}  // namespace zolvi::instance
