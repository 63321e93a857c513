#pragma once

// A stand-in for the Deno runtime: an executable `deno` in a directory of its
// own that reads the bundle from standard input and answers with whatever the
// test set for exactly that bundle (standard output, standard error, exit
// status). A bundle without an answer gets no output and status 0.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace testsupport {

class FakeDeno {
 public:
  FakeDeno();

  // `bundle` must be usable as a file name.
  void answer(std::string_view bundle, std::string_view out, int status = 0,
              std::string_view err = "") const;

  // "PATH=..." for RunOptions::env: the stand-in first, then the system's
  // directories for the shell tools it uses.
  std::string pathEntry() const;
  // The same without the stand-in: no deno at all.
  static std::string pathWithoutDeno();

 private:
  TempDir dir_;
};

// The extraction's answer for these files, as (name, content) pairs: a JSON
// list of {"name","content"} objects and a line break. Names and contents go
// in as they are, unescaped.
std::string filesJson(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace testsupport
