/*
 * Checks that escaped quotes and backslashes in multipart names are undone, and that the form's
 * parts become one deploy with its defaults filled in.
 */
#include "instance/api/deploy_form.hpp"

#include <gtest/gtest.h>

namespace zolvi::instance {
namespace {

TEST(DeployForm, UndoesQuotedStringEscapes) {
  EXPECT_EQ(unquoteEscapes(R"(a\"b.ts)"), R"(a"b.ts)");
  EXPECT_EQ(unquoteEscapes(R"(dir\\file.ts)"), R"(dir\file.ts)");
  // Pairs are taken left to right, once each: two backslashes give one, then backslash and quote
  // give a quote.
  EXPECT_EQ(unquoteEscapes(R"(\\\")"), R"(\")");
  EXPECT_EQ(unquoteEscapes("caf\xc3\xa9.ts"), "caf\xc3\xa9.ts");
  // A final backslash has nothing to escape, so it stays.
  EXPECT_EQ(unquoteEscapes(R"(trailing\)"), R"(trailing\)");
}

TEST(DeployForm, KeepsFilesInOrderUnderTheirUnescapedNames) {
  const std::vector<FormPart> parts = {
      {"slug", "", "hello"},
      {"metadata", "", R"({"entrypoint_path":"we\"ird.ts","name":null})"},
      {R"(we\"ird.ts)", R"(we\"ird.ts)", "export {};"},
      {"unknown-field", "", "ignored"},
      {"../_shared/cors.ts", "../_shared/cors.ts", ""},
  };
  auto deploy = readDeployForm("hello", parts);
  ASSERT_TRUE(deploy.has_value()) << deploy.error().message;
  EXPECT_EQ(deploy->slug, "hello");
  EXPECT_EQ(deploy->name, "hello");  // a missing or null name falls back to the slug
  EXPECT_TRUE(deploy->verifyJwt);    // and verification stays on unless switched off
  // JSON parsing undoes this escape, unquoteEscapes the file's; both must give the same name.
  EXPECT_EQ(deploy->entrypointPath, "we\"ird.ts");
  // Five parts leave two files: those with an empty second field are not files, while cors.ts
  // counts despite its empty content.
  ASSERT_EQ(deploy->files.size(), 2u);
  EXPECT_EQ(deploy->files[0].name, "we\"ird.ts");
  EXPECT_EQ(deploy->files[0].content, "export {};");
  EXPECT_EQ(deploy->files[1].name, "../_shared/cors.ts");
}

}  // namespace
}  // namespace zolvi::instance
