// `zolvi download` in-process against a loopback server, with the extraction
// answered from memory: how the bundle is decoded before extraction, every
// failure line, and how the extracted names are written. The request and the
// files of a whole run are checked on the built binary
// (tests/e2e/download_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cmd/in_process.hpp"
#include "support/compress.hpp"
#include "support/fake_server.hpp"
#include "support/files.hpp"
#include "support/raw_server.hpp"
#include "support/refused_port.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_expectations.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::bundleReply;
using testsupport::FakeServer;
using testsupport::InProcessResult;
using testsupport::readFile;
using testsupport::Reply;
using testsupport::shownPath;
using testsupport::TempDir;
using testsupport::TestServices;

constexpr char kKey[] = "download-key";
constexpr char kBundlePath[] = "/api/edge-api/v1/projects/default/functions/hello-world/body";
constexpr char kHeading[] = "📥 Downloading function: hello-world\n";
constexpr char kBundle[] = "the bundle";
// A body of this type the loopback server sends as given, never compressed.
constexpr char kOctets[] = "application/octet-stream";

class DownloadCommand : public ::testing::Test {
 protected:
  DownloadCommand() : DownloadCommand(platform::http::ClientSettings{}) {}
  explicit DownloadCommand(platform::http::ClientSettings settings)
      : services_(std::move(settings)) {
    fs::create_directories(project());
  }

  fs::path project() const { return root_.path() / "project"; }

  // `zolvi download -s hello-world` with `extraArgs`, run in the project
  // folder against the loopback server (unless another URL is given).
  InProcessResult download(const std::vector<std::string>& extraArgs = {},
                           const std::string& url = {}) const {
    std::vector<std::string> args{"download", "-s", "hello-world"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return testsupport::runInProcess(args, services_,
                                     {"SUPABASE_API_URL=" + (url.empty() ? server_.url() : url),
                                      std::string("SUPABASE_API_KEY=") + kKey},
                                     project().string());
  }

  TempDir root_;
  FakeServer server_;
  TestServices services_;
};

// Only "br" and "gzip", in any letter case, are undone; every other value
// leaves the body as it came.
TEST_F(DownloadCommand, DecodesBrAndGzipOnly) {
  const std::string brotli = testsupport::brotli(kBundle);
  const std::string gzip = testsupport::gzip(kBundle);
  for (const std::string& bundle : {std::string(kBundle), brotli, gzip}) {
    services_.extractor.answer(bundle, {});
  }
  struct Case {
    std::string coding;
    std::string body;
    std::string bundle;
  };
  const Case cases[] = {
      {"br", brotli, kBundle},        {"gzip", gzip, kBundle}, {"", kBundle, kBundle},
      {"identity", kBundle, kBundle}, {"BR", brotli, kBundle}, {"GZIP", gzip, kBundle},
      {"x-gzip", gzip, gzip},         {"deflate", gzip, gzip}, {"br, gzip", brotli, brotli},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Content-Encoding: " + c.coding);
    server_.setReply(bundleReply(c.body, c.coding));
    const auto result = download();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string(kHeading) + "⚠️  No files found\n");
    ASSERT_FALSE(services_.extractor.bundles().empty());
    EXPECT_EQ(services_.extractor.bundles().back(), c.bundle);
  }
  EXPECT_FALSE(fs::exists(project() / "hello-world")) << "no files, no directory";
}

std::string truncated(std::string text) {
  text.resize(text.size() / 2);
  return text;
}

std::string withBadChecksum(std::string gzip) {
  gzip[gzip.size() - 8] ^= 0x55;  // the CRC-32 of the trailer
  return gzip;
}

// Every failure ends with one "❌ Download failed" line holding the whole
// chain of causes, status 1, and nothing written.
TEST_F(DownloadCommand, ReportsEveryFailureInOneLine) {
  services_.extractor.answer(kBundle, {});
  services_.extractor.fail("unreadable", "the extractor's reason");
  struct Case {
    std::string name;
    Reply reply;
    std::string message;  // after "❌ Download failed: "
  };
  const std::string gzipBody = testsupport::gzip(R"({"message":"boom"})");
  const Case cases[] = {
      {"not found, empty body", Reply{404, "", kOctets, {}},
       "download failed (status code: 404): "},
      {"any status but 200", Reply{201, "created", kOctets, {}},
       "download failed (status code: 201): created"},
      {"error body shown as sent", Reply{500, gzipBody, kOctets, {{"Content-Encoding", "gzip"}}},
       "download failed (status code: 500): " + gzipBody},
      {"gzip, empty body", bundleReply("", "gzip"),
       "failed to create gzip decompressor: gzip: unexpected end of input"},
      {"gzip, no gzip at all", bundleReply("plain text", "gzip"),
       "failed to create gzip decompressor: gzip: invalid header"},
      {"gzip, damaged", bundleReply(withBadChecksum(testsupport::gzip(kBundle)), "gzip"),
       "failed to read response data: gzip: incorrect data check"},
      {"gzip, cut short", bundleReply(truncated(testsupport::gzip(kBundle)), "gzip"),
       "failed to read response data: gzip: unexpected end of input"},
      {"br, cut short", bundleReply(truncated(testsupport::brotli(std::string(4096, 'x'))), "br"),
       "failed to read response data: brotli: unexpected end of input"},
      {"br, damaged", bundleReply("\xff\xff\xff\xff not brotli", "br"),
       "failed to read response data: brotli: invalid data (padding 2)"},
      {"br, trailing bytes", bundleReply(testsupport::brotli(kBundle) + "extra", "br"),
       "failed to read response data: brotli: trailing data after end of stream"},
      {"extraction fails", bundleReply("unreadable"),
       "failed to parse eszip: the extractor's reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setReply(c.reply);
    const auto result = download();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, std::string(kHeading) + "❌ Download failed: " + c.message + "\n");
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(fs::is_empty(project()));
}

// A body that decodes past the transport's bound is refused while it is
// decoded, whatever the bound is (the tool's own is 256 MiB).
class SmallBoundDownload : public DownloadCommand {
 protected:
  SmallBoundDownload() : DownloadCommand(platform::http::ClientSettings{.maxBodySize = 1 << 20}) {}
};

TEST_F(SmallBoundDownload, RefusesADecompressionBomb) {
  server_.setReply(bundleReply(testsupport::brotliOfZeros((1u << 20) + 1), "br"));
  const auto result = download();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "❌ Download failed: failed to read response data: decoded response "
                            "body exceeds the limit of 1 MiB\n");
  EXPECT_TRUE(services_.extractor.bundles().empty());
}

// The answer to a failed download is shown as far as it arrived when the
// connection breaks off inside its body.
TEST_F(DownloadCommand, ShowsAFailureAnswerCutShortAsFarAsItCame) {
  const testsupport::RawServer server(
      "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 50\r\n\r\n{\"err");
  const auto result = download({}, server.url(""));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "❌ Download failed: download failed (status code: 500): {\"err\n");
  EXPECT_EQ(result.err, "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with(std::string("GET ") + kBundlePath + " HTTP/1.1\r\n"))
      << requests[0];
  EXPECT_TRUE(services_.extractor.bundles().empty());
}

TEST_F(DownloadCommand, ReportsARequestThatCannotBeMadeOrSent) {
  auto result = download({}, "http://bad host");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "❌ Download failed: failed to create download request: invalid URL: "
                            "Bad hostname\n");
  const testsupport::RefusedPort refused;
  result = download({}, refused.url());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.starts_with(std::string(kHeading) +
                                     "❌ Download failed: download request failed: "))
      << result.out;
  EXPECT_TRUE(services_.extractor.bundles().empty());
}

// Names from file URLs are percent-decoded segment by segment; one that no
// file can have (a "/" or NUL inside a part, bytes that are not UTF-8, a NUL
// anywhere) is refused rather than written under another name, and so is one
// holding a control character, which would forge or rewrite lines of the
// output; the failure line shows such a name with its controls visible. A name that
// leaves the function's folder and comes back into it is written there.
TEST_F(DownloadCommand, DecodesNamesAndRefusesThoseNoFileCanHave) {
  server_.setReply(bundleReply(kBundle));
  services_.extractor.answer(kBundle, {{"/my%20file.ts", "a"},
                                       {"/h%C3%A9llo/%C3%BCber.ts", "b"},
                                       {"/100%25.ts", "c"},
                                       {"/a%2Fb.ts", "x"},
                                       {std::string("/a\0b.ts", 7), "x"},
                                       {"/%FF.ts", "x"},
                                       {"/a.ts\n   \xe2\x9c\x93 b.ts", "x"},
                                       {"/a%0D.ts", "x"},
                                       {"../hello-world/back.ts", "d"},
                                       {"/../hello-world2/x.ts", "x"}});
  fs::create_directories(project() / u8"hello-world/héllo");
  const auto result = download();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "\n✅ Successfully downloaded 10 file(s):\n\n"
                            "   ✓ /my file.ts (1 bytes)\n"
                            "   ✓ /héllo/über.ts (1 bytes)\n"
                            "   ✓ /100%.ts (1 bytes)\n"
                            "❌ Failed to save file /a%2Fb.ts: its part \"a%2Fb.ts\" decodes to a "
                            "\"/\"\n"
                            "❌ Failed to save file /a\\x00b.ts: the name holds a NUL character\n"
                            "❌ Failed to save file /%FF.ts: its part \"%FF.ts\" decodes to bytes "
                            "that are not UTF-8\n"
                            "❌ Failed to save file /a.ts\\x0a   ✓ b.ts: the name holds a control "
                            "character (U+000A)\n"
                            "❌ Failed to save file /a%0D.ts: its part \"a%0D.ts\" decodes to a "
                            "control character (U+000D)\n"
                            "   ✓ ../hello-world/back.ts (1 bytes)\n"
                            "❌ Failed to save file /../hello-world2/x.ts: the path leads outside "
                            "the directory hello-world\n"
                            "\n📁 Files saved to: hello-world\n");
  const fs::path out = project() / "hello-world";
  EXPECT_EQ(readFile(out / "my file.ts"), "a");
  EXPECT_EQ(readFile(out / u8"héllo/über.ts"), "b");
  EXPECT_EQ(readFile(out / "100%.ts"), "c");
  EXPECT_EQ(readFile(out / "back.ts"), "d");
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(project())) {
    if (!entry.is_regular_file()) continue;
    const auto name = fs::relative(entry.path(), project()).generic_u8string();
    written.emplace_back(name.begin(), name.end());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written,
            (std::vector<std::string>{"hello-world/100%.ts", "hello-world/back.ts",
                                      "hello-world/héllo/über.ts", "hello-world/my file.ts"}));
}

// Names that lead out of the output directory, name the directory itself or
// pass through a symbolic link to elsewhere are refused one by one; every
// line is still printed, and the command then fails.
TEST_F(DownloadCommand, WritesNothingOutsideTheOutputDirectory) {
  const TempDir outside;
  const fs::path out = project() / "hello-world";
  fs::create_directories(out);
  // Where links cannot be made (wine), the cases through them are left out.
  std::error_code noLinks;
  fs::create_directory_symlink(outside.path(), out / "elsewhere", noLinks);
  if (!noLinks) fs::create_symlink(outside.path() / "planted.ts", out / "planted.ts", noLinks);
  server_.setReply(bundleReply(kBundle));
  std::vector<std::pair<std::string, std::string>> files{
      {"/index.ts", "kept"}, {"../escape.ts", "x"}, {"/lib/../../../escape.ts", "x"}, {"/", "x"}};
  std::string refusedLinks;
  if (!noLinks) {
    files.insert(files.end(), {{"/elsewhere/owned.ts", "x"}, {"/planted.ts", "x"}});
    refusedLinks = "❌ Failed to save file /elsewhere/owned.ts: open " +
                   shownPath("hello-world/elsewhere") +
                   ": a symbolic link leads outside the directory hello-world\n"
                   "❌ Failed to save file /planted.ts: open " +
                   shownPath("hello-world/planted.ts") +
                   ": a symbolic link leads outside the directory hello-world\n";
  }
  files.insert(files.end(), {{"/index.ts/inner.ts", "x"}, {"/src/main.ts", "also kept"}});
  services_.extractor.answer(kBundle, files);

  const auto result = download();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            std::string(kHeading) + "\n✅ Successfully downloaded " + std::to_string(files.size()) +
                " file(s):\n\n"
                "   ✓ /index.ts (4 bytes)\n"
                "❌ Failed to save file ../escape.ts: the path leads outside the directory "
                "hello-world\n"
                "❌ Failed to save file /lib/../../../escape.ts: the path leads outside the "
                "directory hello-world\n"
                "❌ Failed to save file /: the path names the directory hello-world itself\n" +
                refusedLinks + "❌ Failed to save file /index.ts/inner.ts: open " +
                shownPath("hello-world/index.ts") +
                ": Not a "
                "directory\n"
                "   ✓ /src/main.ts (9 bytes)\n"
                "\n📁 Files saved to: hello-world\n");
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(fs::exists(root_.path() / "escape.ts"));
  EXPECT_FALSE(fs::exists(project() / "escape.ts"));
  EXPECT_EQ(readFile(out / "index.ts"), "kept");
  EXPECT_EQ(readFile(out / "src/main.ts"), "also kept");
}

// The folder that the command makes or reuses for the slug is no symbolic
// link: one committed in a cloned repository would take the download
// elsewhere. The output directory the user names may be one.
TEST_F(DownloadCommand, RefusesAFunctionFolderThatIsALink) {
  const TempDir elsewhere;
  std::error_code noLinks;
  fs::create_directory_symlink(elsewhere.path(), project() / "hello-world", noLinks);
  if (noLinks) GTEST_SKIP() << "no symbolic links here (windows_expectations.hpp)";
  fs::create_directory_symlink(elsewhere.path(), project() / "chosen");
  fs::create_directories(project() / "out");
  fs::create_directory_symlink(elsewhere.path(), project() / "out/hello-world");
  server_.setReply(bundleReply(kBundle));
  services_.extractor.answer(kBundle, {{"/index.ts", "x"}});

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{}, "hello-world"},
      {{"-o", "out"}, "out/hello-world"},
      {{"-o", "./out/"}, "out/hello-world"}};
  for (const auto& [args, shown] : refused) {
    SCOPED_TRACE(shown);
    const auto result = download(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, std::string(kHeading) + "❌ Failed to create output directory: " +
                              shownPath(shown) + " is a symbolic link\n");
  }
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  const auto chosen = download({"-o", "chosen"});
  EXPECT_EQ(chosen.status, 0) << chosen.out;
  EXPECT_EQ(readFile(elsewhere.path() / "hello-world/index.ts"), "x");
}

// The second file that would land where this download wrote one already is
// refused, and the first stays: the same name twice (the function's own
// "_shared/x.ts" beside the project's "../_shared/x.ts" both come out of the
// bundle as "/_shared/x.ts"), or one that leads there by another way. On
// Windows so does a name that differs only in letter case, and names that
// Windows reserves for devices are refused.
TEST_F(DownloadCommand, NeverLetsTwoFilesLandOnOnePath) {
  server_.setReply(bundleReply(kBundle));
  services_.extractor.answer(kBundle, {{"/_shared/x.ts", "own"},
                                       {"/_shared/x.ts", "shared"},
                                       {"/index.ts", "first"},
                                       {"index.ts", "x"},
                                       {"/lib/../index.ts", "x"},
                                       {"../hello-world/index.ts", "x"},
                                       {"/Index.ts", "case"},
                                       {"/COM\u00b9.ts", "port"},
                                       {"/CONOUT$", "console"}});
  const auto result = download();
  EXPECT_EQ(result.status, 1);
  const std::string again = ": an earlier file was written there already\n";
  const std::string device = ": the name holds a device name, which Windows cannot keep as it is\n";
  const bool windows = testsupport::testsWindowsBuild();
  EXPECT_EQ(
      result.out,
      std::string(kHeading) + "\n✅ Successfully downloaded 9 file(s):\n\n" +
          "   ✓ /_shared/x.ts (3 bytes)\n"
          "❌ Failed to save file /_shared/x.ts: open " +
          shownPath("hello-world/_shared/x.ts") + again +
          "   ✓ /index.ts (5 bytes)\n"
          "❌ Failed to save file index.ts: open " +
          shownPath("hello-world/index.ts") + again +
          "❌ Failed to save file /lib/../index.ts: open " + shownPath("hello-world/index.ts") +
          again + "❌ Failed to save file ../hello-world/index.ts: open " +
          shownPath("hello-world/index.ts") + again +
          (windows
               ? "❌ Failed to save file /Index.ts: open " + shownPath("hello-world/Index.ts") +
                     again + "❌ Failed to save file /COM¹.ts" + device +
                     "❌ Failed to save file /CONOUT$" + device
               : "   ✓ /Index.ts (4 bytes)\n   ✓ /COM¹.ts (4 bytes)\n   ✓ /CONOUT$ (7 bytes)\n") +
          "\n📁 Files saved to: hello-world\n");
  const fs::path out = project() / "hello-world";
  EXPECT_EQ(readFile(out / "_shared/x.ts"), "own");
  EXPECT_EQ(readFile(out / "index.ts"), "first");
}

TEST_F(DownloadCommand, ReportsAnOutputDirectoryBelowAFile) {
  root_.write("project/notes.txt", "a file");
  server_.setReply(bundleReply(kBundle));
  services_.extractor.answer(kBundle, {{"/index.ts", "x"}});
  const auto result = download({"--output", "notes.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string(kHeading) + "❌ Failed to create output directory: mkdir " +
                            shownPath("notes.txt/hello-world") +
                            ": "
                            "Not a directory\n");
  EXPECT_EQ(readFile(project() / "notes.txt"), "a file");
}

}  // namespace
