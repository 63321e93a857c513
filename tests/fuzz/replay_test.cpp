// Every seed and every saved crash input of the fuzz targets, replayed through
// the same entry points in the ordinary test builds (the sanitizer build
// included), so that a fixed crash stays fixed without a fuzzing run.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"

// The targets' entry points, renamed at compile time so that all of them
// live in one binary. fuzz_targets.inc, written by the build from the list
// in fuzz/targets.cmake, holds one ZOLVI_FUZZ_TARGET(name, entry) per target.
#define ZOLVI_FUZZ_TARGET(name, entry) \
  extern "C" int entry(const std::uint8_t* data, std::size_t size);
#include "fuzz_targets.inc"
#undef ZOLVI_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;
using Target = int (*)(const std::uint8_t*, std::size_t);

struct FuzzTarget {
  const char* name;
  Target run;
};

const FuzzTarget kTargets[] = {
#define ZOLVI_FUZZ_TARGET(name, entry) {#name, entry},
#include "fuzz_targets.inc"
#undef ZOLVI_FUZZ_TARGET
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
      const std::string bytes = testsupport::readFile(input);
      EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
  }
}

}  // namespace
