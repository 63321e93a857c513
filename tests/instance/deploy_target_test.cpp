// The instance as the deploy target of a self-hosted stack, through its API:
// deploys written to the functions folder the edge runtime serves, refusals
// that leave everything as it was, secret values in the env file.

#include "instance/api/deploy_target.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "failing_store.hpp"
#include "instance/store/sha256.hpp"
#include "running_instance.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

namespace fs = std::filesystem;
using namespace testkit;
using testsupport::filesBelow;
using testsupport::TempDir;

using Tree = std::map<std::string, std::string>;

class DeployTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    auto folder = FunctionsFolder::open(functionsDir_.str());
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    folder_ = std::move(*folder);
    auto secrets = SecretsFile::open(secretsPath());
    ASSERT_TRUE(secrets.has_value()) << secrets.error().message;
    secrets_ = std::move(*secrets);
    instance_ = std::make_unique<RunningInstance>(DeployTarget{folder_.get(), secrets_.get()});
  }

  std::string secretsPath() const { return (secretsDir_.path() / "functions.env").string(); }
  fs::path functions() const { return functionsDir_.path(); }
  // The folder's files, the staging folder left out.
  Tree served() const {
    Tree files = filesBelow(functions());
    std::erase_if(files, [](const auto& file) { return file.first.starts_with(kStagingFolder); });
    return files;
  }

  httplib::Result deploy(const std::string& slug, const std::vector<FormFile>& files,
                         const std::string& entry = "index.ts",
                         const std::string& encodedSlug = "") {
    auto client = instance_->client();
    return client.Post(deployPath(encodedSlug.empty() ? slug : encodedSlug),
                       RunningInstance::keyHeader(),
                       deployForm(slug, metadataFor(slug, entry), files), kFormType);
  }
  httplib::Result remove(const std::string& slug) {
    return instance_->client().Delete(std::string(kFunctions) + "/" + slug,
                                      RunningInstance::keyHeader());
  }
  httplib::Result setSecrets(const std::string& body) {
    return instance_->client().Post(kSecrets, RunningInstance::keyHeader(), body,
                                    "application/json");
  }

  TempDir functionsDir_;
  TempDir secretsDir_;
  std::unique_ptr<FunctionsFolder> folder_;
  std::unique_ptr<SecretsFile> secrets_;
  std::unique_ptr<RunningInstance> instance_;
};

TEST_F(DeployTargetTest, DeployWritesTheFolderRedeployReplacesItDeleteRemovesIt) {
  auto first = deploy("hello", {{"index.ts", "v1"}, {"lib/x.ts", "x1"}, {"../_shared/s.ts", "s"}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 201) << first->body;
  EXPECT_EQ(served(),
            (Tree{{"_shared/s.ts", "s"}, {"hello/index.ts", "v1"}, {"hello/lib/x.ts", "x1"}}));

  // lib/x.ts is not part of the new version; the shared file is unchanged.
  auto second = deploy("hello", {{"index.ts", "v2"}, {"../_shared/s.ts", "s"}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200) << second->body;
  EXPECT_EQ(served(), (Tree{{"_shared/s.ts", "s"}, {"hello/index.ts", "v2"}}));

  auto deleted = remove("hello");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200);
  // Shared code stays: other functions may import it.
  EXPECT_EQ(served(), (Tree{{"_shared/s.ts", "s"}}));
  EXPECT_EQ(*instance_->store().managedFolders(), std::vector<std::string>{});

  const auto log = instance_->log();
  EXPECT_NE(log.find("note: functions folder: deploy of \"hello\" changed _shared/s.ts\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("changed", log.find("changed") + 1), std::string::npos) << log;
}

TEST_F(DeployTargetTest, StartsAnEntryPointElsewhereFromAGeneratedIndex) {
  auto deployed = deploy("app", {{"src/main.ts", "main"}}, "src/main.ts");
  ASSERT_TRUE(deployed);
  EXPECT_EQ(deployed->status, 201) << deployed->body;
  const auto files = served();
  ASSERT_TRUE(files.contains("app/index.ts"));
  EXPECT_NE(files.at("app/index.ts").find("import * as entry from \"./src/main.ts\";"),
            std::string::npos);
  EXPECT_EQ(files.at("app/src/main.ts"), "main");
}

// Each refusal answers before anything is stored or written.
TEST_F(DeployTargetTest, RefusesWhatTheRuntimeCannotServeAndFoldersItDidNotWrite) {
  functionsDir_.write("theirs/index.ts", "by hand");
  functionsDir_.write("main/index.ts", "the router");
  struct Case {
    std::string slug;
    std::string encodedSlug;
    std::vector<FormFile> files;
    std::string entry;
    int status;
    std::string reason;
  };
  const std::vector<FormFile> plain = {{"index.ts", "x"}, {"../_shared/s.ts", "s"}};
  std::string deepPath;  // each part allowed, the whole too long
  for (int i = 0; i < 20; ++i) deepPath += std::string(200, 'd') + "/";
  deepPath += "x.ts";
  const std::vector<Case> cases = {
      {"main", "", plain, "index.ts", 400, "names the edge runtime's router"},
      {"_x", "", plain, "index.ts", 400, "starts with"},
      {".x", "", plain, "index.ts", 400, "starts with"},
      {"..", "", plain, "index.ts", 400, "starts with"},
      {"a/b", "a%2Fb", plain, "index.ts", 400, "cannot name a folder"},
      {"caf\xc3\xa9", "caf%C3%A9", plain, "index.ts", 400, "cannot name a folder"},
      {"f", "", {{"index.ts", ""}, {"../x.ts", ""}}, "index.ts", 400, "leads outside"},
      {"f", "", {{"index.ts", ""}, {"a/../../x.ts", ""}}, "index.ts", 400, "leads outside"},
      {"f", "", {{"index.ts", ""}, {"/etc/x.ts", ""}}, "index.ts", 400, "is absolute"},
      {"f",
       "",
       {{"index.ts", ""}, {"src/main.ts", ""}},
       "src/main.ts",
       400,
       "the edge runtime would run index.ts instead"},
      {"theirs", "", plain, "index.ts", 409, "that zolvi-instance did not write"},
      {"f",
       "",
       {{"index.ts", ""}, {std::string(256, 'n') + ".ts", ""}},
       "index.ts",
       400,
       "has a part longer than 255 bytes"},
      {"f",
       "",
       {{"index.ts", ""}, {"../_shared/" + std::string(240, 's') + ".ts", ""}},
       "index.ts",
       400,
       "is longer than 225 bytes"},
      {"f", "", {{"index.ts", ""}, {deepPath, ""}}, "index.ts", 400, "longer than 4096 bytes"},
  };
  const Tree before = served();
  for (const auto& c : cases) {
    auto answer = deploy(c.slug, c.files, c.entry, c.encodedSlug);
    ASSERT_TRUE(answer) << c.slug;
    EXPECT_EQ(answer->status, c.status) << c.slug << ": " << answer->body;
    EXPECT_NE(answer->body.find(c.reason), std::string::npos) << c.slug << ": " << answer->body;
  }
  EXPECT_EQ(served(), before);
  EXPECT_EQ(instance_->store().listFunctions()->size(), 0u);
  EXPECT_EQ(*instance_->store().managedFolders(), std::vector<std::string>{});
}

// A symbolic link in the folder never takes a write elsewhere: the deploy
// fails whole and leaves the link's target as it was.
TEST_F(DeployTargetTest, NeverWritesThroughASymbolicLinkAndThenStoresNothing) {
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), functions() / "_shared");
  auto answer = deploy("f", {{"index.ts", "x"}, {"../_shared/s.ts", "s"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_NE(answer->body.find("the instance could not write the functions folder"),
            std::string::npos)
      << answer->body;
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_FALSE(fs::exists(functions() / "f"));
  EXPECT_EQ(instance_->store().listFunctions()->size(), 0u);
}

// Version n of the function has the marker n in every file. A reader that
// opens the folder and reads each file through it must never meet two
// markers or miss a file, whichever deploys run meanwhile; when a file is
// gone because its whole folder was just replaced, that read is stale and
// does not count.
TEST_F(DeployTargetTest, ConcurrentRedeploysNeverShowAMixOrAMissingFile) {
  const std::vector<std::string> names = {"index.ts", "a.ts", "sub/b.ts"};
  const auto version = [&](int n) {
    std::vector<FormFile> files;
    files.reserve(names.size());
    for (const auto& name : names) files.push_back({name, "// v" + std::to_string(n) + "\n"});
    return files;
  };
  ASSERT_EQ(deploy("race", version(0))->status, 201);

  std::atomic<bool> writing{true};
  std::atomic<int> consistentReads{0};
  std::vector<std::string> faults;
  std::thread reader([&] {
    const auto path = functions() / "race";
    while (writing.load()) {
      const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0) {
        faults.emplace_back("the folder was missing");
        continue;
      }
      std::set<std::string> markers;
      bool stale = false;
      for (const auto& name : names) {
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          struct stat now {};
          struct stat held {};
          stale = ::stat(path.c_str(), &now) == 0 && ::fstat(folder, &held) == 0 &&
                  now.st_ino != held.st_ino;
          if (!stale) faults.push_back(name + " was missing");
          break;
        }
        char buffer[64];
        const auto got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        markers.insert(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0));
      }
      ::close(folder);
      if (stale) continue;
      if (markers.size() != 1) faults.emplace_back("markers were mixed");
      ++consistentReads;
    }
  });
  std::vector<std::thread> writers;
  writers.reserve(4);
  std::atomic<int> failedDeploys{0};
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 1; i <= 10; ++i) {
        auto answer = deploy("race", version(w * 100 + i));
        if (!answer || answer->status != 200) ++failedDeploys;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  writing = false;
  reader.join();
  EXPECT_EQ(failedDeploys.load(), 0);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
  EXPECT_GT(consistentReads.load(), 0);
  EXPECT_EQ(filesBelow(functions() / "race").size(), names.size());
}

TEST_F(DeployTargetTest, KeepsSecretValuesInTheEnvFileAndRefusesWhatALineCannotHold) {
  auto set =
      setSecrets(R"([{"name":"GREETING","value":"hello"},{"name":"PRICE","value":"it's $5"}])");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 201) << set->body;
  EXPECT_EQ(testsupport::readFile(secretsPath()), "GREETING='hello'\nPRICE=\"it's \\$5\"\n");
  struct stat info {};
  ASSERT_EQ(::stat(secretsPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  ASSERT_EQ(setSecrets(R"([{"name":"GREETING","value":"hi"}])")->status, 201);
  EXPECT_EQ(testsupport::readFile(secretsPath()), "GREETING='hi'\nPRICE=\"it's \\$5\"\n");

  // Nothing is stored of a refused body, in the file or the database.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {R"([{"name":"OK","value":"v"},{"name":"KEY","value":"line\nbreak"}])", "holds a line break"},
      {R"([{"name":"OK","value":"v"},{"name":"KEY","value":"carriage\rreturn"}])",
       "holds a line break"},
      {R"([{"name":"A-B","value":"v"}])", "cannot be written to the secrets file"}};
  for (const auto& [body, reason] : refusals) {
    auto refused =
        instance_->client().Post(kSecrets, RunningInstance::keyHeader(), body, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find(reason), std::string::npos) << refused->body;
    EXPECT_EQ(refused->body.find("line\\nbreak"), std::string::npos);
    EXPECT_EQ(refused->body.find("carriage"), std::string::npos);
  }
  EXPECT_EQ(testsupport::readFile(secretsPath()), "GREETING='hi'\nPRICE=\"it's \\$5\"\n");
  EXPECT_EQ(instance_->store().listSecrets()->size(), 2u);

  auto unset = instance_->client().Delete(kSecrets, RunningInstance::keyHeader(), R"(["GREETING"])",
                                          "application/json");
  ASSERT_TRUE(unset);
  EXPECT_EQ(unset->status, 200);
  EXPECT_EQ(testsupport::readFile(secretsPath()), "PRICE=\"it's \\$5\"\n");
  const auto log = instance_->log();
  EXPECT_EQ(log.find("hello"), std::string::npos) << log;
}

// A folder whose swaps fail while `failing` is set, as a full disk or a
// failing device would make them, and the projection that writes it.
class FailingFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    FunctionsFolderSettings settings;
    settings.rename = [this](int fromFd, const char* from, int toFd, const char* to,
                             unsigned flags) {
      if (failing.load()) {
        errno = ENOSPC;
        return -1;
      }
      return ::renameat2(fromFd, from, toFd, to, flags);
    };
    auto folder = FunctionsFolder::open(functionsDir_.str(), settings);
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    folder_ = std::move(*folder);
    auto store = Store::open(dataDir_.path());
    ASSERT_TRUE(store.has_value());
    store_ = std::move(*store);
    projection_ = std::make_unique<FolderProjection>(*store_, *folder_, log_);
  }

  FolderChange deploy(const std::string& slug, const std::vector<UploadedFile>& files) {
    FunctionLayout layout;
    EXPECT_TRUE(layOutFunction("index.ts", uploadedNames(files), layout));
    return projection_->deploy(DeployRequest{slug, slug, "index.ts", true, files}, layout);
  }
  Tree served() const {
    Tree files = filesBelow(functionsDir_.path());
    std::erase_if(files, [](const auto& file) { return file.first.starts_with(kStagingFolder); });
    return files;
  }

  std::atomic<bool> failing{false};
  TempDir dataDir_;
  TempDir functionsDir_;
  std::ostringstream logText_;
  AccessLog log_{logText_};
  std::unique_ptr<FunctionsFolder> folder_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<FolderProjection> projection_;
};

// The store holds the deploy whose folder step failed, shared files and
// all; the next pass writes its folder, and a delete whose folder step
// failed is finished by a pass too.
TEST_F(FailingFolderTest, AFailedStepIsStoredAndTheNextPassWritesTheFolder) {
  ASSERT_EQ(deploy("f", {{"index.ts", "v1"}}).outcome, FolderChange::Outcome::kDone);
  failing = true;
  const auto failed = deploy("f", {{"index.ts", "v2"}, {"../_shared/s.ts", "s2"}});
  EXPECT_EQ(failed.outcome, FolderChange::Outcome::kProjectionFailed);
  EXPECT_NE(failed.error.message.find("No space left"), std::string::npos) << failed.error.message;
  EXPECT_EQ(store_->findFunction("f")->value().version, 2);
  // The shared files are the stored deploy's: the folder is behind, never
  // ahead of the store.
  EXPECT_EQ(served(), (Tree{{"_shared/s.ts", "s2"}, {"f/index.ts", "v1"}}));
  const auto fresh = deploy("g", {{"index.ts", "g1"}});
  EXPECT_EQ(fresh.outcome, FolderChange::Outcome::kProjectionFailed);
  EXPECT_EQ(*store_->managedFolders(), (std::vector<std::string>{"f", "g"}));

  failing = false;
  ASSERT_TRUE(projection_->reconcile("a resync"));
  EXPECT_EQ(served(), (Tree{{"_shared/s.ts", "s2"}, {"f/index.ts", "v2"}, {"g/index.ts", "g1"}}));
  EXPECT_TRUE(fs::is_empty(functionsDir_.path() / kStagingFolder));

  // A delete stored without its folder step (a crash in between) keeps the
  // folder's record, and the next pass removes the folder.
  ASSERT_TRUE(store_->deleteFunction("g").value_or(false));
  ASSERT_TRUE(projection_->reconcile("a resync"));
  EXPECT_FALSE(fs::exists(functionsDir_.path() / "g"));
  EXPECT_EQ(*store_->managedFolders(), std::vector<std::string>{"f"});
  EXPECT_EQ(projection_->remove("g").outcome, FolderChange::Outcome::kNotFound);
  ASSERT_EQ(projection_->remove("f").outcome, FolderChange::Outcome::kDone);
  EXPECT_EQ(served(), (Tree{{"_shared/s.ts", "s2"}}));
}

// A managed function's folder swapped for a link to a copy is not taken as
// in line: the pass puts a real folder back, and the copy stays untouched.
TEST_F(FailingFolderTest, APassRewritesAManagedFolderReplacedByALink) {
  ASSERT_EQ(deploy("f", {{"index.ts", "v1"}}).outcome, FolderChange::Outcome::kDone);
  TempDir copy;
  copy.write("index.ts", "v1");
  fs::remove_all(functionsDir_.path() / "f");
  fs::create_directory_symlink(copy.path(), functionsDir_.path() / "f");
  ASSERT_TRUE(projection_->reconcile("a resync"));
  EXPECT_FALSE(fs::is_symlink(functionsDir_.path() / "f"));
  EXPECT_EQ(served(), (Tree{{"f/index.ts", "v1"}}));
  EXPECT_EQ(filesBelow(copy.path()), (Tree{{"index.ts", "v1"}}));
}

// A commit that fails (a full data disk) writes nothing to the folder: not
// the function, not its shared files; the folder keeps what the store holds.
TEST_F(FailingFolderTest, AFailedCommitWritesNothing) {
  ASSERT_EQ(deploy("f", {{"index.ts", "v1"}, {"../_shared/s.ts", "s1"}}).outcome,
            FolderChange::Outcome::kDone);
  FailingStore fullDisk(*store_);
  FolderProjection projection(fullDisk, *folder_, log_);
  fullDisk.failChanges = true;
  const auto deployTo = [&](const std::string& slug, const std::vector<UploadedFile>& files) {
    FunctionLayout layout;
    EXPECT_TRUE(layOutFunction("index.ts", uploadedNames(files), layout));
    return projection.deploy(DeployRequest{slug, slug, "index.ts", true, files}, layout);
  };
  EXPECT_EQ(deployTo("f", {{"index.ts", "v2"}, {"../_shared/s.ts", "s2"}}).outcome,
            FolderChange::Outcome::kStorageFailed);
  EXPECT_EQ(deployTo("g", {{"index.ts", "g"}}).outcome, FolderChange::Outcome::kStorageFailed);
  EXPECT_EQ(projection.remove("f").outcome, FolderChange::Outcome::kStorageFailed);
  EXPECT_EQ(served(), (Tree{{"_shared/s.ts", "s1"}, {"f/index.ts", "v1"}}));
  EXPECT_EQ(store_->findFunction("f")->value().version, 1);
  EXPECT_FALSE(store_->findFunction("g")->has_value());
}

// A delete made while the instance ran without the folder keeps the
// folder's record; a folder placed there by hand meanwhile is not the one the
// instance wrote, and the next pass leaves it.
TEST_F(FailingFolderTest, APassNeverRemovesAFolderPlacedByHandAfterAStaleRecord) {
  ASSERT_EQ(deploy("f", {{"index.ts", "v1"}}).outcome, FolderChange::Outcome::kDone);
  ASSERT_EQ(deploy("g", {{"index.ts", "g1"}}).outcome, FolderChange::Outcome::kDone);
  ASSERT_TRUE(store_->deleteFunction("f").value_or(false));
  ASSERT_TRUE(store_->deleteFunction("g").value_or(false));
  fs::remove_all(functionsDir_.path() / "f");
  functionsDir_.write("f/index.ts", "by hand");
  ASSERT_TRUE(projection_->reconcile("the start"));
  EXPECT_EQ(served(), (Tree{{"f/index.ts", "by hand"}}));
  EXPECT_EQ(*store_->managedFolders(), std::vector<std::string>{});
  EXPECT_NE(logText_.str().find(
                "note: functions folder: \"f\" left as it is: it is not the folder zolvi-instance "
                "wrote\n"),
            std::string::npos)
      << logText_.str();
}

// The folder removed and made again by hand: the next pass notices, opens
// the new one and writes every function into it.
TEST_F(FailingFolderTest, APassReopensAFolderRemovedAndMadeAgain) {
  ASSERT_EQ(deploy("f", {{"index.ts", "v1"}}).outcome, FolderChange::Outcome::kDone);
  fs::remove_all(functionsDir_.path());
  fs::create_directory(functionsDir_.path());
  EXPECT_EQ(deploy("g", {{"index.ts", "g1"}}).outcome, FolderChange::Outcome::kProjectionFailed);
  ASSERT_TRUE(projection_->reconcile("a resync"));
  EXPECT_EQ(served(), (Tree{{"f/index.ts", "v1"}, {"g/index.ts", "g1"}}));
  EXPECT_TRUE(fs::is_directory(functionsDir_.path() / kStagingFolder));
  EXPECT_EQ(deploy("h", {{"index.ts", "h1"}}).outcome, FolderChange::Outcome::kDone);
}

// The engine's own thread retries a failed step soon, without a request.
TEST_F(FailingFolderTest, TheResyncThreadRetriesAFailedStepByItself) {
  projection_->resyncEvery(std::chrono::hours(1), std::chrono::milliseconds(20));
  failing = true;
  ASSERT_EQ(deploy("f", {{"index.ts", "v1"}}).outcome, FolderChange::Outcome::kProjectionFailed);
  failing = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(functionsDir_.path() / "f") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(served(), (Tree{{"f/index.ts", "v1"}}));
}

// A functions folder on a file system that fills: the deploy that does
// not fit is stored and its half-built folder removed, and the next deploy
// that fits is served at once.
TEST(DeployTargetFullDisk, AFullDiskLeavesNoStagingAndTheNextDeployWithRoomSucceeds) {
  TempDir mountPoint;
  if (::mount("tmpfs", mountPoint.str().c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  {
    auto folder = FunctionsFolder::open(mountPoint.str());
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    RunningInstance instance(DeployTarget{folder->get(), nullptr, nullptr});
    const auto deploy = [&](const std::string& slug, const std::string& content) {
      return instance.client().Post(deployPath(slug), RunningInstance::keyHeader(),
                                    deployForm(slug, metadataFor(slug), {{"index.ts", content}}),
                                    kFormType);
    };
    auto big = deploy("big", std::string(std::size_t{400} * 1024, 'b'));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 500) << big->body;
    EXPECT_NE(big->body.find("the change is stored"), std::string::npos) << big->body;
    EXPECT_TRUE(fs::is_empty(mountPoint.path() / kStagingFolder));
    EXPECT_FALSE(fs::exists(mountPoint.path() / "big"));
    auto small = deploy("small", "fits");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 201) << small->body;
    EXPECT_EQ(filesBelow(mountPoint.path() / "small"), (Tree{{"index.ts", "fits"}}));
  }
  ::umount2(mountPoint.str().c_str(), MNT_DETACH);
}

// Through the API, a stored change whose folder step failed answers 500 and
// says that the folder follows.
TEST_F(FailingFolderTest, TheAnswerSaysTheChangeIsStoredAndTheFolderFollows) {
  RunningInstance instance(DeployTarget{folder_.get(), nullptr, nullptr});
  failing = true;
  auto answer =
      instance.client().Post(deployPath("f"), RunningInstance::keyHeader(),
                             deployForm("f", metadataFor("f"), {{"index.ts", "x"}}), kFormType);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_NE(answer->body.find("the change is stored"), std::string::npos) << answer->body;
  EXPECT_EQ(instance.store().listFunctions()->size(), 1u);
}

// Lines the instance did not write stay byte for byte, and so do comments
// and blank lines; a set of a name written by hand takes its line over and
// says so in the log.
TEST_F(DeployTargetTest, KeepsHandWrittenSecretsLinesByteForByte) {
  const std::string handWritten =
      "# the stack's own\nDB_URL=postgres://${DB_HOST}/app\n\nexport PLAIN=by hand  \n";
  secretsDir_.write("functions.env", handWritten);
  ASSERT_EQ(setSecrets(R"([{"name":"A","value":"a"}])")->status, 201);
  EXPECT_EQ(testsupport::readFile(secretsPath()), handWritten + "A='a'\n");
  ASSERT_EQ(setSecrets(R"([{"name":"PLAIN","value":"now mine"}])")->status, 201);
  EXPECT_EQ(testsupport::readFile(secretsPath()),
            "# the stack's own\nDB_URL=postgres://${DB_HOST}/app\n\nPLAIN='now mine'\nA='a'\n");
  auto unset = instance_->client().Delete(kSecrets, RunningInstance::keyHeader(),
                                          R"(["A","PLAIN"])", "application/json");
  ASSERT_TRUE(unset);
  EXPECT_EQ(unset->status, 200);
  EXPECT_EQ(testsupport::readFile(secretsPath()),
            "# the stack's own\nDB_URL=postgres://${DB_HOST}/app\n\n");
  // The start takes in only what the instance wrote.
  std::ostringstream startText;
  AccessLog startLog(startText);
  ASSERT_TRUE(adoptSecretsFromFile(instance_->store(), *secrets_, startLog));
  EXPECT_EQ(instance_->store().listSecrets()->size(), 0u);
  const auto log = instance_->log();
  EXPECT_NE(log.find("note: secrets file: the hand-written line of PLAIN in " + secretsPath() +
                     " is now written by zolvi-instance\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("by hand"), std::string::npos) << log;
}

// With 100,000 secrets stored and in the file, one set costs time in
// proportion to the file, not to the square of the store.
TEST_F(DeployTargetTest, OneSetAmongAHundredThousandSecretsIsQuick) {
  constexpr int kCount = 100000;
  std::string text;
  std::vector<SecretRecord> records;
  records.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "SECRET_" + std::to_string(i);
    text += formatEnvLine(name, "value-" + std::to_string(i));
    records.push_back({name, sha256Hex("value-" + std::to_string(i)), "t"});
  }
  secretsDir_.write("functions.env", text);
  ASSERT_TRUE(instance_->store().putSecrets(records));
  const auto started = std::chrono::steady_clock::now();
  auto set = setSecrets(R"([{"name":"SECRET_5","value":"changed"}])");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 201) << set->body;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr auto kBound = std::chrono::seconds(20);
#else
  constexpr auto kBound = std::chrono::seconds(2);
#endif
  EXPECT_LT(took, kBound);
  const auto written = testsupport::readFile(secretsPath());
  EXPECT_EQ(written.size(),
            text.size() - std::string("'value-5'").size() + std::string("'changed'").size());
  EXPECT_NE(written.find("\nSECRET_5='changed'\nSECRET_6='value-6'\n"), std::string::npos);
}

// The start brings the folder in line with a database that was written
// without it, or while the instance was down.
TEST(DeployTargetStart, WritesManagedFunctionsAppliesSharedFilesInDeployOrderAndSkipsOthers) {
  TempDir data;
  TempDir functionsDir;
  std::int64_t now = 1000;
  auto opened = Store::open(data.path(), [&] { return now; });
  ASSERT_TRUE(opened.has_value());
  Store& store = **opened;
  const auto stored = [&](const std::string& slug, std::vector<UploadedFile> files) {
    now += 1000;
    ASSERT_TRUE(store.deploy(DeployRequest{slug, slug, "index.ts", true, std::move(files)}));
  };
  stored("b", {{"index.ts", "b"}, {"../_shared/s.ts", "from b"}});
  stored("a", {{"index.ts", "a"}, {"../_shared/s.ts", "from a, the last deploy"}});
  stored("main", {{"index.ts", "not the router"}});
  stored("theirs", {{"index.ts", "stored"}});
  functionsDir.write("theirs/index.ts", "by hand");
  functionsDir.write("gone/index.ts", "written before its function was deleted");
  ASSERT_TRUE(store.setFolderManaged("gone", true));

  auto folder = FunctionsFolder::open(functionsDir.str());
  ASSERT_TRUE(folder.has_value());
  std::ostringstream logText;
  AccessLog log(logText);
  ASSERT_TRUE(reconcileFunctionsFolder(store, **folder, log));
  Tree files = filesBelow(functionsDir.path());
  std::erase_if(files, [](const auto& file) { return file.first.starts_with(kStagingFolder); });
  EXPECT_EQ(files, (Tree{{"_shared/s.ts", "from a, the last deploy"},
                         {"a/index.ts", "a"},
                         {"b/index.ts", "b"},
                         {"theirs/index.ts", "by hand"}}));
  EXPECT_EQ(*store.managedFolders(), (std::vector<std::string>{"a", "b"}));
  const auto text = logText.str();
  for (const std::string& line : std::vector<std::string>{
           "note: functions folder: \"b\" written, version 1\n",
           "note: functions folder: \"main\" left out: the slug \"main\" names the edge runtime's "
           "router",
           "note: functions folder: \"theirs\" left out: its folder was not written by "
           "zolvi-instance\n",
           "note: functions folder: \"gone\" removed: the function is no longer stored\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }

  // In line already: a second start writes nothing.
  std::ostringstream againText;
  AccessLog again(againText);
  ASSERT_TRUE(reconcileFunctionsFolder(store, **folder, again));
  EXPECT_EQ(againText.str().find("\" written, version"), std::string::npos) << againText.str();
}

TEST(DeployTargetStart, NamesTheSecretsThatHaveNoValueInTheFile) {
  TempDir data;
  TempDir secretsDir;
  auto opened = Store::open(data.path());
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE((*opened)->putSecrets({{"OLD", "digest", "t"}, {"KEPT", "digest", "t"}}));
  secretsDir.write("f.env", "KEPT='value'\n");
  auto secrets = SecretsFile::open((secretsDir.path() / "f.env").string());
  ASSERT_TRUE(secrets.has_value());
  std::ostringstream logText;
  AccessLog log(logText);
  ASSERT_TRUE(reportSecretsWithoutValues(**opened, **secrets, log));
  EXPECT_EQ(logText.str(), "note: secrets file: stored without a value, so missing from " +
                               (secretsDir.path() / "f.env").string() + " until set again: OLD\n");
}

// A crash between writing the file and the store leaves values the store
// lacks or holds an older digest of: the start takes them in, by name only.
TEST(DeployTargetStart, TakesInTheValuesTheFileHoldsAndTheStoreLacks) {
  TempDir data;
  TempDir secretsDir;
  auto opened = Store::open(data.path());
  ASSERT_TRUE(opened.has_value());
  Store& store = **opened;
  ASSERT_TRUE(store.putSecrets({{"SAME", sha256Hex("same"), "t"}, {"OLD", sha256Hex("old"), "t"}}));
  secretsDir.write("f.env", "SAME='same'\nOLD='new-value'\nADDED='added-value'\n");
  auto secrets = SecretsFile::open((secretsDir.path() / "f.env").string());
  ASSERT_TRUE(secrets.has_value());
  std::ostringstream logText;
  AccessLog log(logText);
  ASSERT_TRUE(adoptSecretsFromFile(store, **secrets, log));
  const auto listed = store.listSecrets();
  ASSERT_TRUE(listed.has_value());
  std::map<std::string, std::string> digests;
  for (const auto& secret : *listed) digests[secret.name] = secret.digest;
  EXPECT_EQ(digests, (std::map<std::string, std::string>{{"ADDED", sha256Hex("added-value")},
                                                         {"OLD", sha256Hex("new-value")},
                                                         {"SAME", sha256Hex("same")}}));
  EXPECT_EQ(logText.str(), "note: secrets file: the store took in the values of " +
                               (secretsDir.path() / "f.env").string() + " for: OLD, ADDED\n");
  std::ostringstream againText;
  AccessLog again(againText);
  ASSERT_TRUE(adoptSecretsFromFile(store, **secrets, again));
  EXPECT_EQ(againText.str(), "");
}

}  // namespace
}  // namespace zolvi::instance
