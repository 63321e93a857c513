#pragma once

// Crafted bundle archives and what reading them gives: one table that the
// reader's own tests check and that the parser-package oracle runs through
// the extraction script under Deno.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// (name, bytes) of every file, in order.
using ExtractedFiles = std::vector<std::pair<std::string, std::string>>;

// Where the reader deliberately answers differently from the extraction
// script, and so what the oracle checks instead of equality.
enum class ScriptDifference {
  kNone,                  // the same files, or both fail
  kMissingVersionModule,  // no version module: the reader reads version 0, the script fails
  kBinaryModule,   // bytes that are not UTF-8: the reader keeps the file, the script leaves it out
  kXxh3Checked,    // a bad XXH3-64 digest: the reader fails, the script does not check it
  kBrotliWrapped,  // "EZBR" + brotli: the reader unwraps it, the script fails
};

struct EszipCase {
  std::string name;     // what the row shows, for SCOPED_TRACE
  std::string archive;  // the bytes handed to the reader
  // The reader's files, or nothing when it must fail.
  std::optional<ExtractedFiles> files;
  // When it must fail: a piece of the message that says what and where.
  std::string errorContains{};
  ScriptDifference difference = ScriptDifference::kNone;
  // For a row with a difference: the script's files, or nothing when it fails.
  std::optional<ExtractedFiles> scriptFiles{};
};

// Every crafted case, in a fixed order.
const std::vector<EszipCase>& eszipCases();

}  // namespace testsupport
