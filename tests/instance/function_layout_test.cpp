/*
 * Checks how the names in an upload become paths on disk. slugRefusal answers with a reason or an
 * empty string. layOutFunction sorts files into the function's own folder and the shared one,
 * normalises their names, refuses those that escape or clash, and adds an index.ts when the entry
 * point lies elsewhere. Most layout cases go through the helper layOut, which turns the outcome
 * into plain values that can be compared.
 */
#include "instance/functions_folder/function_layout.hpp"

#include <gtest/gtest.h>

namespace zolvi::instance {
namespace {

TEST(FunctionLayout, RefusesSlugsTheRuntimeCannotServeFromAFolder) {
  // The 255 letters here and the 256 among the refused slugs fix the length limit from both sides.
  for (const std::string& slug :
       std::vector<std::string>{"hello", "Hello-World_2", "9lives", std::string(255, 'a')}) {
    EXPECT_EQ(slugRefusal(slug), "") << slug;
  }
  struct Case {
    std::string slug;
    std::string reason;
  };
  // Each reason is a fragment searched for in the message. "-a" is refused for its first character
  // alone, as "Hello-World_2" above may hold a hyphen further in.
  const std::vector<Case> refused = {
      {"main", "names the edge runtime's router"},
      {"_shared", "starts with \"_\" or \".\""},
      {"_x", "starts with \"_\" or \".\""},
      {".x", "starts with \"_\" or \".\""},
      {"..", "starts with \"_\" or \".\""},
      {"a/b", "use at most 255 ASCII letters"},
      {"-a", "use at most 255 ASCII letters"},
      {"a b", "use at most 255 ASCII letters"},
      {"caf\xc3\xa9", "use at most 255 ASCII letters"},
      {"", "use at most 255 ASCII letters"},
      {std::string(256, 'a'), "use at most 255 ASCII letters"},
  };
  for (const auto& [slug, reason] : refused) {
    EXPECT_NE(slugRefusal(slug).find(reason), std::string::npos)
        << slug << ": " << slugRefusal(slug);
  }
}

// The outcome of one layout: on failure the error is set and both lists are empty, on success the
// error is empty.
struct Laid {
  std::string error;
  std::vector<PlacedFile> own;
  std::vector<PlacedFile> shared;
};

Laid layOut(const std::string& entry, const std::vector<UploadedName>& files) {
  FunctionLayout layout;
  auto laid = layOutFunction(entry, files, layout);
  if (!laid) return {laid.error().message, {}, {}};
  // The views into the generated entry die with the layout: copy them out.
  Laid out{"", layout.own, layout.shared};
  for (auto& file : out.own) {
    // The generated file is recognised by the address its content points to, not by its text. The
    // literal put in its place lives as long as the program, so the view stays valid after the
    // layout is gone.
    if (file.content.data() == layout.generatedEntry.data()) file.content = "<generated>";
  }
  return out;
}

TEST(FunctionLayout, PlacesOwnFilesBelowTheFunctionAndSharedOnesBelowShared) {
  // Both "./lib//util.ts" and "lib/x/../util.ts" normalise to "lib/util.ts", so "u2" takes the
  // place of "u". Shared paths are kept without their "../_shared/" prefix.
  const auto laid = layOut("index.ts", {{"index.ts", "i"},
                                        {"./lib//util.ts", "u"},
                                        {"../_shared/cors.ts", "c"},
                                        {"../_shared/deep/x.ts", "x"},
                                        {"lib/x/../util.ts", "u2"}});
  ASSERT_EQ(laid.error, "");
  // A later file of the same path replaces the earlier one in its place.
  EXPECT_EQ(laid.own, (std::vector<PlacedFile>{{"index.ts", "i"}, {"lib/util.ts", "u2"}}));
  EXPECT_EQ(laid.shared, (std::vector<PlacedFile>{{"cors.ts", "c"}, {"deep/x.ts", "x"}}));
}

TEST(FunctionLayout, RefusesNamesThatLeaveTheirFolderOrClash) {
  struct Case {
    std::string name;
    std::string reason;
  };
  // Names are judged by where they end up: "a/../../x.ts" enters a folder, leaves it and climbs
  // one further, and "../_shared/../x.ts" comes to "../x.ts".
  const std::vector<Case> refused = {
      {"../x.ts", "leads outside the function's folder and the shared folder"},
      {"a/../../x.ts", "leads outside"},
      {"../_shared/../x.ts", "leads outside"},
      {"../../_shared/x.ts", "leads outside"},
      {"..", "leads outside"},
      {"../_shared", "names a folder, not a file"},
      {"/etc/passwd", "is absolute"},
      {std::string("a\0b.ts", 6), "holds a NUL byte"},
      {".", "names a folder, not a file"},
  };
  for (const auto& [name, reason] : refused) {
    // The valid index.ts satisfies the entry point, which leaves the second name as the only cause
    // for a refusal.
    const auto laid = layOut("index.ts", {{"index.ts", ""}, {name, ""}});
    EXPECT_NE(laid.error.find(reason), std::string::npos) << name << ": " << laid.error;
  }
  EXPECT_NE(layOut("index.ts", {{"index.ts", ""}, {"lib", ""}, {"lib/a.ts", ""}})
                .error.find("need one path as file and folder"),
            std::string::npos);
}

TEST(FunctionLayout, StartsAnEntryPointElsewhereFromAGeneratedIndex) {
  // The layout is held here rather than in the helper because the generated text checked below is
  // a view into it.
  FunctionLayout layout;
  ASSERT_TRUE(layOutFunction("src/my main#1.ts", {{"src/my main#1.ts", "m"}}, layout));
  ASSERT_EQ(layout.own.size(), 2u);
  EXPECT_EQ(layout.own[1].path, "index.ts");
  // Blanks and "#" would make a URL of the specifier mean another file. The
  // entry's exports, the default one too, are the index's.
  EXPECT_EQ(layout.own[1].content,
            "// Written by zolvi-instance: the edge runtime starts a function at its index.ts.\n"
            "import * as entry from \"./src/my%20main%231.ts\";\n"
            "export * from \"./src/my%20main%231.ts\";\n"
            "export default entry.default;\n");

  FunctionLayout shared;
  ASSERT_TRUE(layOutFunction("../_shared/entry.ts", {{"../_shared/entry.ts", ""}}, shared));
  // The entry itself goes to the shared list, so the generated index is the function's only own
  // file, and it reaches the entry by the same relative path the upload used.
  ASSERT_EQ(shared.own.size(), 1u);
  EXPECT_NE(shared.own[0].content.find("import * as entry from \"../_shared/entry.ts\";"),
            std::string::npos);

  // The upload's own index.ts would be what the runtime runs.
  const auto clash = layOut("src/main.ts", {{"index.ts", ""}, {"src/main.ts", ""}});
  EXPECT_NE(clash.error.find("has an index.ts at the function's root but its entry point is "
                             "\"src/main.ts\""),
            std::string::npos)
      << clash.error;
  // "./index.ts" normalises to the root index.ts, so nothing is generated and the clash above does
  // not arise.
  EXPECT_EQ(layOut("./index.ts", {{"index.ts", "i"}}).own,
            (std::vector<PlacedFile>{{"index.ts", "i"}}));
}

}  // namespace
}  // namespace zolvi::instance
