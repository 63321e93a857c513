#pragma once

// Completion scripts for bash, zsh, fish and PowerShell.
//
// Every script asks the program itself for candidates by running
//   <program> __complete WORD... PARTIAL
// (or __completeNoDesc for no descriptions) with the words typed after the
// program name, the last one being the word under completion, possibly empty.
// The answer is one line per candidate, "name" or "name<TAB>description", and
// a last line ":N" where N is a sum of CompletionDirective bits.

#include <string>
#include <string_view>

namespace platform::cli {

enum CompletionDirective : int {
  kCompleteDefault = 0,  // with no candidate, the shell may offer file names
  kCompleteNoFiles = 4,  // never offer file names in place of candidates
};

enum class Shell { kBash, kZsh, kFish, kPowerShell };

std::string completionScript(Shell shell, std::string_view program, bool descriptions);

}  // namespace platform::cli
