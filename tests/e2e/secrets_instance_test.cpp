// The secrets commands of the built binary against zolvi-instance.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::InstanceProcess;
using testsupport::InstanceSettings;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::runZolvi;
using testsupport::TempDir;

// Given both to the instance at its start and to the commands in their environment, so the two
// must agree for a request to be accepted.
constexpr char kKey[] = "e2e-secrets-key";
// SHA-256 of "first value", "second value" and "quoted value".
constexpr char kFirstDigest[] = "cc0c41e2a1757df809d7c9eac62c8cbfb3409c2b974b1810881d8657e1284d64";
// Differs from the first digest, so a list taken after the second set shows whether the value was
// really replaced.
constexpr char kSecondDigest[] = "3bc457ef6e502bf1360ad56dba3a64c48dbd2a145bb622215338256817df7031";
// The digest covers the value without its quotes. Since the env file writes it inside double
// quotes, a match proves that they are stripped before the value is stored.
constexpr char kQuotedDigest[] = "8b4f6b59c598372bed30491f0ad5cff7c01d6f9da5701e7a07e6948d350978c3";

// Starts a fresh instance with its own data directory for each test, so no secret set in one test
// is seen by another.
class SecretsWithInstance : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, which is why the bodies
  // use instance_ without checking it for null.
  void SetUp() override {
    auto started = InstanceProcess::start(InstanceSettings{data_.str(), kKey, {}});
    ASSERT_TRUE(started.has_value()) << started.error().message;
    instance_ = std::move(*started);
  }
  // Runs in work_ as the working directory, so a relative path such as app.env is found where the
  // test wrote it.
  RunResult zolvi(const std::vector<std::string>& args) {
    return runZolvi(
        args, {{"SUPABASE_API_URL=" + instance_->url(), std::string("SUPABASE_API_KEY=") + kKey},
               work_.str(),
               ""});
  }
  // The table's rows after its heading and dash lines, with each time replaced
  // by TIME once it is checked to be one.
  static std::string rowsOf(const std::string& listed) {
    // The widths are fixed: the 14 characters of the value heading and 53 spaces make 67, the 64
    // hex digits of a digest and a gap of three. The name column of nine fits QUOTED, six
    // characters and the same gap, so a test with a longer longest name needs another heading.
    const std::string head = "NAME     VALUE (SHA256)" + std::string(53, ' ') + "UPDATED AT\n" +
                             "----     --------------" + std::string(53, ' ') + "----------\n";
    const auto start = listed.find(head);
    // This text can equal no expected rows, so the caller's comparison fails and shows the whole
    // output.
    if (start == std::string::npos) return "no table in: " + listed;
    // The pattern includes the line end and exactly three fraction digits. A time in another form,
    // or with text after it, stays as it is and makes the comparison fail.
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\n)");
    return std::regex_replace(listed.substr(start + head.size()), time, "TIME\n");
  }

  TempDir data_;
  TempDir work_;
  // Declared after the directories because members are destroyed in reverse order: the process
  // object goes before the data directory it was given.
  std::unique_ptr<InstanceProcess> instance_;
};

// Follows two secrets through one instance, from setting and replacing to removal, each step
// relying on the state left by the one before.
TEST_F(SecretsWithInstance, SetListUnsetList) {
  // The comment and the blank line must yield no secret: the count of 2 below is FIRST from the
  // argument and QUOTED from the file.
  work_.write("app.env", "# settings of the app\n\nQUOTED=\"quoted value\"\n");
  const auto set = zolvi({"secrets", "set", "FIRST=first value", "--env-file", "app.env"});
  EXPECT_EQ(set.exitCode, 0);
  EXPECT_EQ(set.out,
            "🔐 Setting 2 secret(s):\n   - FIRST\n   - QUOTED\n✅ Secrets set successfully!\n");

  auto listed = zolvi({"secrets", "list"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_TRUE(listed.out.starts_with("Found 2 secret(s):\n\n")) << listed.out;
  EXPECT_EQ(rowsOf(listed.out), "FIRST    " + std::string(kFirstDigest) + "   TIME\n" +
                                    "QUOTED   " + kQuotedDigest + "   TIME\n");

  // Set again, the secret keeps one row with the digest of its new value.
  ASSERT_EQ(zolvi({"secrets", "set", "FIRST=second value"}).exitCode, 0);
  listed = zolvi({"secrets", "list"});
  EXPECT_EQ(rowsOf(listed.out), "FIRST    " + std::string(kSecondDigest) + "   TIME\n" +
                                    "QUOTED   " + kQuotedDigest + "   TIME\n");

  const auto unset = zolvi({"secrets", "unset", "FIRST", "QUOTED"});
  EXPECT_EQ(unset.exitCode, 0);
  EXPECT_EQ(unset.out,
            "🗑️  Deleting 2 secret(s):\n   - FIRST\n   - QUOTED\n✅ Secrets deleted "
            "successfully!\n");
  listed = zolvi({"secrets", "list"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.out, "No secrets found\n");

  // No value reached the log or the data directory in the clear.
  EXPECT_EQ(instance_->terminate(), 0) << instance_->log();
  // The search comes after terminate(), so it also covers what was written up to the shutdown.
  for (const std::string value : {"first value", "second value", "quoted value"}) {
    EXPECT_EQ(instance_->log().find(value), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(data_.path())) {
      EXPECT_EQ(readFile(entry.path()).find(value), std::string::npos) << entry.path();
    }
  }
}

// Covers a request refused for its content and one refused for its key; both must end with 1 and
// show the status.
TEST_F(SecretsWithInstance, RefusalsShowTheInstancesAnswer) {
  // Splitting at the equals sign leaves an empty name and the value "no name". The binary sends it
  // anyway and leaves the refusal to the instance, hence the bare dash in the output and status
  // 400.
  const auto refused = zolvi({"secrets", "set", "=no name"});
  EXPECT_EQ(refused.exitCode, 1);
  // Only the beginning is compared, which leaves the wording of the instance's error open.
  EXPECT_TRUE(
      refused.out.starts_with("🔐 Setting 1 secret(s):\n   - \n"
                              "❌ Failed to set secrets (status 400)\n{\"error\":"))
      << refused.out;
  EXPECT_EQ(refused.out.find("no name"), std::string::npos);

  // Calls runZolvi directly because the fixture's zolvi() passes the right key.
  const auto wrongKey = runZolvi(
      {"secrets", "list"},
      {{"SUPABASE_API_URL=" + instance_->url(), "SUPABASE_API_KEY=wrong"}, work_.str(), ""});
  EXPECT_EQ(wrongKey.exitCode, 1);
  EXPECT_EQ(wrongKey.out, "❌ Failed to list secrets (status 401)\n");
}

}  // namespace
