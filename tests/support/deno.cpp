#include "support/deno.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "client/extraction_script.hpp"

namespace testsupport {
namespace {

// A script file that exists only while the value does, named and created
// the way the tool creates its own: new, readable by the owner only.
class ScriptFile {
 public:
  explicit ScriptFile(std::string_view text) {
    std::random_device random;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      path_ = std::filesystem::temp_directory_path() /
              ("parse-eszip-" + std::to_string(random()) + std::to_string(random()) + ".ts");
      fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0) throw std::runtime_error("cannot create a temporary script file");
    bool complete = true;
    while (complete && !text.empty()) {
      const auto written = ::write(fd, text.data(), text.size());
      complete = written > 0;
      if (complete) text.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
    if (!complete) throw std::runtime_error("cannot write the temporary script file");
  }
  ~ScriptFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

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

RunResult runExtractionScript(std::string_view bundle) {
  if (auto problem = denoProblem(); !problem.empty()) return RunResult{-1, "", problem};
  const ScriptFile script(zolvi::client::extractionScript());
  RunOptions options;
  options.env = denoEnvironment();
  options.input = std::string(bundle);
  return runProgram({denoBinary(), "run", "--allow-env", "--allow-read", script.path()}, options);
}

}  // namespace testsupport
