// The built `zolvi download` against a loopback server, with no `deno` on
// its search path: the bundle is read in-process, whatever its transfer
// coding, and a Wasm module is written with its bytes. What the command does
// with a bundle's files is tested in-process (tests/cmd/download_test.cpp).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "eszip/writer.hpp"
#include "support/compress.hpp"
#include "support/fake_server.hpp"
#include "support/files.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_expectations.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::bundleReply;
using testsupport::FakeServer;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr char kKey[] = "download-key";
constexpr char kBundlePath[] = "/api/edge-api/v1/projects/default/functions/hello-world/body";
constexpr char kHeading[] = "📥 Downloading function: hello-world\n";
constexpr char kVersion[] = "---SUPABASE-ESZIP-VERSION-ESZIP---";
// The start of a Wasm module: bytes that are no UTF-8 text.
const std::string kWasm("\0asm\x01\0\0\0\xff\xfe\x80", 11);

std::string archiveOf(const std::vector<eszip::Module>& modules) {
  auto archive = eszip::writeArchive(modules);
  EXPECT_TRUE(archive.has_value());
  return archive.value_or("");
}

// The permission bits that a file created with `mode` gets under the
// current umask.
unsigned maskedMode(unsigned mode) {
  // umask() has no form that merely reads: it sets a new mask and returns the old one. The mask is
  // therefore set to 0 and put back at once, as it holds for the whole process.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022, 0644 stays 0644; with 077 it becomes 0600. Tests that compare modes this
  // way hold under either.
  return mode & ~mask;
}

// The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid and
// sticky. The struct starts zeroed, so a path that cannot be read gives 0 and matches no expected
// mode.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class DownloadCommand : public ::testing::Test {
 protected:
  // `zolvi download -s hello-world -o downloads/2024` with a search path
  // without Deno.
  RunResult download() const {
    return testsupport::runZolvi(
        {"download", "-s", "hello-world", "-o", "downloads/2024"},
        {{"SUPABASE_API_URL=" + server_.url(), std::string("SUPABASE_API_KEY=") + kKey,
          "PATH=" + testsupport::searchPathWithoutDeno()},
         project_.str(),
         ""});
  }

  TempDir project_;
  FakeServer server_;
};

TEST_F(DownloadCommand, ReadsTheDecodedBundleWithoutDenoAndWritesItsFiles) {
  const std::string archive =
      archiveOf({{kVersion, "2"},
                 {"file:///index.ts", "import './lib/deep/util.ts';\n"},
                 {"file:///lib/deep/util.ts", "export const g = \"héllo\";\n"},
                 {"file:///plain.ts", ""},
                 {"file:///add.wasm", kWasm}});
  for (const char* coding : {"br", "gzip", ""}) {
    SCOPED_TRACE(coding);
    const std::string body = std::string(coding) == "br"     ? testsupport::brotli(archive)
                             : std::string(coding) == "gzip" ? testsupport::gzip(archive)
                                                             : archive;
    server_.setReply(bundleReply(body, coding));
    const auto result = download();
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, std::string(kHeading) +
                              "\n✅ Successfully downloaded 4 file(s):\n\n"
                              "   ✓ /index.ts (29 bytes)\n"
                              "   ✓ /lib/deep/util.ts (27 bytes)\n"
                              "   ✓ /plain.ts (0 bytes)\n"
                              "   ✓ /add.wasm (11 bytes)\n"
                              "\n📁 Files saved to: " +
                              testsupport::shownPath("downloads/2024/hello-world") + "\n");
    const fs::path out = project_.path() / "downloads/2024/hello-world";
    EXPECT_EQ(
        testsupport::filesBelow(out),
        (std::map<std::string, std::string>{{"index.ts", "import './lib/deep/util.ts';\n"},
                                            {"lib/deep/util.ts", "export const g = \"héllo\";\n"},
                                            {"plain.ts", ""},
                                            {"add.wasm", kWasm}}));
    if (!testsupport::testsWindowsBuild()) {
      EXPECT_EQ(modeOf(out / "add.wasm"), maskedMode(0644));
      EXPECT_EQ(modeOf(out / "lib/deep"), maskedMode(0755));
    }
  }

  // The requests: exactly the key and the offer of both codings.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kBundlePath);
  EXPECT_EQ(requests[0].header("apiKey"), kKey);
  EXPECT_EQ(requests[0].header("Accept-Encoding"), "br, gzip");
}

// A bundle that cannot be read fails the whole download, and nothing is
// written; one of another format says which formats this zolvi reads.
TEST_F(DownloadCommand, ABundleThatCannotBeReadFailsAsAWhole) {
  const std::string archive = archiveOf({{kVersion, "2"}, {"file:///index.ts", "export {};\n"}});
  struct Case {
    std::string what;
    std::string body;
    std::string failure;  // the whole line, or its start when `exact` is false
    bool exact = true;
  };
  const std::vector<Case> cases = {
      {"another format", "these bytes are no eszip archive",
       "❌ Download failed: failed to parse eszip: unknown archive format (it starts with "
       "\"these by\"); this zolvi reads ESZIP_V2 to ESZIP2.3\n"},
      {"an archive cut short", archive.substr(0, archive.size() - 6),
       "❌ Download failed: failed to parse eszip: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.setReply(bundleReply(testsupport::brotli(c.body), "br"));
    const auto result = download();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "");
    if (c.exact) {
      EXPECT_EQ(result.out, kHeading + c.failure);
    } else {
      EXPECT_TRUE(result.out.starts_with(kHeading + c.failure)) << result.out;
      EXPECT_GT(result.out.size(), (kHeading + c.failure).size() + 1) << "no reason given";
      EXPECT_EQ(result.out.find("unknown archive format"), std::string::npos) << result.out;
    }
    EXPECT_TRUE(fs::is_empty(project_.path()));
  }
}

}  // namespace
