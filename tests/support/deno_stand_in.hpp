#pragma once

// The stand-in `deno` that the tests build (tests/stand_in/deno.cpp), seen
// from a test: it answers and records below the home directory it is given.

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class DenoStandIn {
 public:
  // `home` is the HOME of the run that starts the stand-in.
  explicit DenoStandIn(std::filesystem::path home);

  // The folder that holds the stand-in, to put first on a PATH.
  static std::string directory();
  // A search path with the stand-in first, then the system's own folders.
  static std::string searchPath();

  // What the next runs answer: `status` is an exit status, "killed",
  // "sleep" or "flood".
  void answer(std::string_view out, std::string_view err = "", std::string_view status = "0") const;

  std::filesystem::path record(const std::string& name) const;
  // The text of a record; empty when it was not written.
  std::string recorded(const std::string& name) const;
  // Whether the stand-in started since the records were last cleared.
  bool ran() const;
  void clearRecords() const;

 private:
  std::filesystem::path home_;
};

}  // namespace testsupport
