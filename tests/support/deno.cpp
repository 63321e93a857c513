#include "support/deno.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "client/extraction_script.hpp"
#include "platform/fs/temp_file.hpp"

namespace testsupport {

std::string denoBinary() { return ZOLVI_DENO; }

std::string denoCacheDir() { return ZOLVI_DENO_DIR; }

std::string denoProblem() {
  if (::access(ZOLVI_DENO, X_OK) == 0) return "";
  return std::string("Deno is missing: ") + ZOLVI_DENO +
         " is not an executable (run `make deps` to install it)";
}

std::vector<std::string> denoEnvironment() {
  const std::string directory = std::filesystem::path(ZOLVI_DENO).parent_path().string();
  const char* path = std::getenv("PATH");
  return {"PATH=" + directory + (path ? std::string(":").append(path) : ""),
          "DENO_DIR=" + denoCacheDir()};
}

RunOptions denoRunOptions(const std::string& url, const std::string& key, const std::string& tmp,
                          const std::string& cwd) {
  RunOptions options{denoEnvironment(), cwd, ""};
  options.env.push_back("SUPABASE_API_URL=" + url);
  options.env.push_back("SUPABASE_API_KEY=" + key);
  options.env.push_back("TMPDIR=" + tmp);
  return options;
}

RunResult runExtractionScript(std::string_view bundle) {
  if (auto problem = denoProblem(); !problem.empty()) return RunResult{-1, "", problem};
  // Created the way the tool creates its own: new, readable by the owner only.
  auto script = platform::fs::TempFile::create(std::filesystem::temp_directory_path().string(),
                                               "parse-eszip-*.ts");
  if (!script) return RunResult{-1, "", "cannot create the script file: " + script.error().message};
  if (auto written = script->write(zolvi::client::extractionScript()); !written) {
    return RunResult{-1, "", "cannot write the script file: " + written.error().message};
  }
  script->close();  // Deno reads it by name
  RunOptions options;
  options.env = denoEnvironment();
  options.input = std::string(bundle);
  return runProgram({denoBinary(), "run", "--allow-env", "--allow-read", script->path()}, options);
}

}  // namespace testsupport
