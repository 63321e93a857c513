// Proof that what zolvi deploys to zolvi-instance --functions-dir runs: the
// built zolvi deploys a project to the built instance, and the real Deno
// serves the function from the folder the way the edge runtime would find it
// (DIR/<slug>/index.ts, shared code in DIR/_shared).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>

#include "support/deno.hpp"
#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

constexpr char kKey[] = "deno-runtime-test-key";
// A guard against a Deno that never starts, not a measure of speed.
constexpr int kStartGuardMs = 60000;

// `deno run` of one file with DENO_SERVE_ADDRESS on a port the system picks;
// the port is read from the line Deno prints once it listens.
class DenoServer {
 public:
  // `deno run` for a module that calls Deno.serve, `deno serve` (`serve`) for
  // one that exports `default { fetch }`.
  static std::unique_ptr<DenoServer> start(const fs::path& entry, std::string& problem,
                                           bool serve = false) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
      problem = "cannot create a pipe";
      return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, entry.parent_path().c_str());
    std::vector<std::string> argv{testsupport::denoBinary(),
                                  serve ? "serve" : "run",
                                  "--allow-net",
                                  "--allow-read",
                                  "--allow-env",
                                  entry.string()};
    std::vector<std::string> env = testsupport::denoEnvironment();
    env.insert(env.end(),
               {"DENO_SERVE_ADDRESS=tcp:127.0.0.1:0", "DENO_NO_UPDATE_CHECK=1", "NO_COLOR=1"});
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr,
                                      pointers(argv).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (spawned != 0) {
      ::close(err[0]);
      problem = "cannot start deno";
      return nullptr;
    }
    std::unique_ptr<DenoServer> server(new DenoServer(pid, err[0]));
    if (!server->readPort()) {
      problem = "deno did not listen: " + server->output_;
      return nullptr;
    }
    return server;
  }

  ~DenoServer() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(errFd_);
  }

  httplib::Result get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    return client.Get(path);
  }

 private:
  DenoServer(pid_t pid, int errFd) : pid_(pid), errFd_(errFd) {}

  static std::vector<char*> pointers(std::vector<std::string>& items) {
    std::vector<char*> list;
    list.reserve(items.size() + 1);
    for (auto& item : items) list.push_back(item.data());
    list.push_back(nullptr);
    return list;
  }

  bool readPort() {
    const std::regex listening(R"(Listening on http://127\.0\.0\.1:(\d+)/)");
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartGuardMs);
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch match;
      if (std::regex_search(output_, match, listening)) {
        port_ = std::stoi(match[1]);
        return true;
      }
      pollfd watched{errFd_, POLLIN, 0};
      if (::poll(&watched, 1, 1000) <= 0) continue;
      char buffer[4096];
      const auto got = ::read(errFd_, buffer, sizeof buffer);
      if (got <= 0) return false;  // deno ended
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    return false;
  }

  pid_t pid_;
  int errFd_;
  int port_ = 0;
  std::string output_;
};

// A project whose function imports from a subfolder and from ../_shared.
void writeProject(const TempDir& project, const std::string& greeting) {
  project.write("supabase/functions/greet/index.ts",
                "import { name } from \"./lib/name.ts\";\n"
                "import { greeting } from \"../_shared/greeting.ts\";\n"
                "Deno.serve(() => Response.json({ message: `${greeting}, ${name}!` }));\n");
  project.write("supabase/functions/greet/lib/name.ts", "export const name = \"Ada\";\n");
  project.write("supabase/functions/_shared/greeting.ts",
                "export const greeting = \"" + greeting + "\";\n");
}

std::string answerOf(const fs::path& functions, const std::string& slug = "greet",
                     bool serve = false) {
  std::string problem;
  auto deno = DenoServer::start(functions / slug / "index.ts", problem, serve);
  if (!deno) return problem;
  auto answer = deno->get("/");
  if (!answer) return "no answer";
  return std::to_string(answer->status) + " " + answer->body;
}

TEST(DeployedFunctionUnderDeno, AnswersOverHttpAndChangesWithARedeploy) {
  ASSERT_EQ(testsupport::denoProblem(), "");
  TempDir data;
  TempDir functions;
  TempDir project;
  auto started = testsupport::InstanceProcess::start(
      {data.str(), kKey, {"--functions-dir", functions.str()}, {}, ""});
  ASSERT_TRUE(started.has_value()) << started.error().message;
  auto& instance = **started;
  const testsupport::RunOptions options{
      {"SUPABASE_API_URL=" + instance.url(), std::string("SUPABASE_API_KEY=") + kKey},
      project.str(),
      ""};

  writeProject(project, "Hello");
  auto deployed = testsupport::runZolvi({"deploy", "greet"}, options);
  ASSERT_EQ(deployed.exitCode, 0) << deployed.out << deployed.err;
  EXPECT_EQ(answerOf(functions.path()), R"(200 {"message":"Hello, Ada!"})");

  writeProject(project, "Welcome");
  deployed = testsupport::runZolvi({"deploy", "greet"}, options);
  ASSERT_EQ(deployed.exitCode, 0) << deployed.out << deployed.err;
  EXPECT_EQ(answerOf(functions.path()), R"(200 {"message":"Welcome, Ada!"})");

  auto deleted = testsupport::runZolvi({"delete", "-s", "greet"}, options);
  ASSERT_EQ(deleted.exitCode, 0) << deleted.out;
  EXPECT_FALSE(fs::exists(functions.path() / "greet"));
  EXPECT_TRUE(fs::exists(functions.path() / "_shared/greeting.ts"));
  EXPECT_EQ(instance.terminate(), 0) << instance.log();
}

// The corpus of tests/data/corpus: a function of each kind that a deploy or
// a copy has lost before (JSX files and their own deno.jsonc, ES-module
// extensions, a Wasm module, shared code, a function-local _shared folder
// beside the project's, a nested entry exporting `default { fetch }`, an
// entry named main.ts), deployed to one instance, copied with `sync --all`
// to another with a folder of its own, and run from both folders.
TEST(DeployedFunctionUnderDeno, TheCorpusAnswersTheSameAfterASync) {
  ASSERT_EQ(testsupport::denoProblem(), "");
  const fs::path corpus = fs::path(ZOLVI_SOURCE_DIR) / "tests/data/corpus";
  TempDir sourceData;
  TempDir sourceFunctions;
  TempDir targetData;
  TempDir targetFunctions;
  auto source = testsupport::InstanceProcess::start(
      {sourceData.str(), kKey, {"--functions-dir", sourceFunctions.str()}, {}, ""});
  ASSERT_TRUE(source.has_value()) << source.error().message;
  auto target = testsupport::InstanceProcess::start(
      {targetData.str(), kKey, {"--functions-dir", targetFunctions.str()}, {}, ""});
  ASSERT_TRUE(target.has_value()) << target.error().message;
  const std::string sourceUrl = (*source)->url();

  struct Function {
    std::string slug;
    bool serve;  // exports default { fetch }
    std::string answer;
  };
  const std::vector<Function> functions = {
      {"jsx-page", false, "200 <main><h1>Ada</h1><em>new</em></main>"},
      {"esm-helper", false, R"(200 {"text":"HEY! HEY!"})"},
      {"wasm-add", false, R"(200 {"sum":42})"},
      {"shared-user", false, R"(200 {"greeting":"Hello","cors":"the project's cors"})"},
      {"own-shared", false,
       R"(200 {"project":"the project's cors","own":"the function's own cors"})"},
      {"nested-entry", true, "200 nested entry"},
      {"main-entry", false, "200 main with a helper"},
  };
  const testsupport::RunOptions options{
      {"SUPABASE_API_URL=" + sourceUrl, std::string("SUPABASE_API_KEY=") + kKey},
      corpus.string(),
      ""};
  for (const auto& function : functions) {
    if (function.slug == "main-entry") continue;
    const auto deployed = testsupport::runZolvi({"deploy", function.slug}, options);
    ASSERT_EQ(deployed.exitCode, 0) << deployed.out << deployed.err;
  }
  // zolvi deploy starts a function at its first index.ts; this one's entry
  // is main.ts, as another client can deploy it.
  const fs::path mainEntry = corpus / "supabase/functions/main-entry";
  httplib::Client client("127.0.0.1", std::stoi(sourceUrl.substr(sourceUrl.rfind(':') + 1)));
  const httplib::MultipartFormDataItems form = {
      {"slug", "main-entry", "", ""},
      {"metadata", R"({"entrypoint_path":"main.ts","name":"main-entry"})", "", ""},
      {"file", testsupport::readFile(mainEntry / "main.ts"), "main.ts", ""},
      {"file", testsupport::readFile(mainEntry / "lib/index.ts"), "lib/index.ts", ""}};
  const auto posted =
      client.Post("/api/edge-api/v1/projects/default/functions/deploy?slug=main-entry",
                  {{"apiKey", kKey}}, form);
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 201) << posted->body;

  const auto synced =
      testsupport::runZolvi({"sync", "--all", "--source-url", sourceUrl, "--source-key", kKey,
                             "--target-url", (*target)->url(), "--target-key", kKey},
                            {{}, corpus.string(), ""});
  ASSERT_EQ(synced.exitCode, 0) << synced.out << synced.err;

  for (const auto& function : functions) {
    SCOPED_TRACE(function.slug);
    EXPECT_EQ(answerOf(sourceFunctions.path(), function.slug, function.serve), function.answer);
    EXPECT_EQ(answerOf(targetFunctions.path(), function.slug, function.serve), function.answer);
  }
  // Shared code arrived as shared code, beside the function's own folder of
  // that name.
  EXPECT_EQ(testsupport::readFile(targetFunctions.path() / "_shared/cors.ts"),
            testsupport::readFile(corpus / "supabase/functions/_shared/cors.ts"));
  EXPECT_EQ(testsupport::readFile(targetFunctions.path() / "own-shared/_shared/cors.ts"),
            testsupport::readFile(corpus / "supabase/functions/own-shared/_shared/cors.ts"));
  EXPECT_FALSE(fs::exists(targetFunctions.path() / "shared-user/_shared"));
  EXPECT_EQ((*source)->terminate(), 0) << (*source)->log();
  EXPECT_EQ((*target)->terminate(), 0) << (*target)->log();
}

}  // namespace
