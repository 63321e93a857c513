// Every seed and every saved crash input of the fuzz targets, replayed through
// the same entry points in the ordinary test builds (the sanitizer build
// included), so that a fixed crash stays fixed without a fuzzing run.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The targets' entry points, renamed at compile time so that all of them
// live in one binary.
extern "C" int fuzzJson(const std::uint8_t* data, std::size_t size);
extern "C" int fuzzCli(const std::uint8_t* data, std::size_t size);
extern "C" int fuzzRequestTarget(const std::uint8_t* data, std::size_t size);
extern "C" int fuzzBodyDecoders(const std::uint8_t* data, std::size_t size);
extern "C" int fuzzIncomingRequest(const std::uint8_t* data, std::size_t size);
extern "C" int fuzzEnvFile(const std::uint8_t* data, std::size_t size);
extern "C" int fuzzSecretsEnvFile(const std::uint8_t* data, std::size_t size);
extern "C" int fuzzDeployForm(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Target = int (*)(const std::uint8_t*, std::size_t);

struct FuzzTarget {
  const char* name;
  Target run;
};

const FuzzTarget kTargets[] = {
    {"json", fuzzJson},
    {"cli", fuzzCli},
    {"request_target", fuzzRequestTarget},
    {"body_decoders", fuzzBodyDecoders},
    {"incoming_request", fuzzIncomingRequest},
    {"env_file", fuzzEnvFile},
    {"secrets_env_file", fuzzSecretsEnvFile},
    {"deploy_form", fuzzDeployForm},
};

std::vector<fs::path> inputsOf(const std::string& name) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "crashes"}) {
    const fs::path dir = fs::path(ZOLVI_SOURCE_DIR) / "fuzz" / kind / name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  return inputs;
}

TEST(FuzzReplay, EverySeedAndSavedCrashRunsCleanly) {
  for (const FuzzTarget& target : kTargets) {
    const auto inputs = inputsOf(target.name);
    EXPECT_FALSE(inputs.empty()) << "no seeds for " << target.name;
    for (const fs::path& input : inputs) {
      SCOPED_TRACE(input.string());
      std::ifstream file(input, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(file), {}};
      EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
  }
}

}  // namespace
