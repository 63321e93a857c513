// A command line, given as NUL-separated words, through the command-line
// layer: scanning, flag parsing, checks, help and completion requests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/command.hpp"

namespace {

using platform::cli::Command;

// Handles both run and set, so each of them must define a string flag "name" and a bool flag
// "all".
int record(Command& command, const std::vector<std::string>& /*args*/, platform::cli::Io& io) {
  io.out << command.getString("name") << command.getBool("all");
  return 0;
}

// Built anew for each input, so that no parsed flag carries over to the next. The root owns the
// whole tree.
std::unique_ptr<Command> newTree() {
  auto root = std::make_unique<Command>("app", "An app");
  root->addStringFlag("key", 'k', "", "Key", /*persistent=*/true);
  auto& run = root->addCommand(std::make_unique<Command>("run <name>", "Run one"));
  run.addStringFlag("name", 'n', "", "Name");
  run.addBoolFlag("all", 0, false, "All");
  run.addStringFlag("slug", 's', "", "Slug");
  run.markMutuallyExclusive({"slug", "all"});
  // Together with the exclusion above, this asks for exactly one of slug and all.
  run.markOneRequired({"slug", "all"});
  run.setArgs(platform::cli::ArgRule::exact(1));
  run.setHandler(record);
  auto& group = root->addCommand(std::make_unique<Command>("group", "A group"));
  auto& set = group.addCommand(std::make_unique<Command>("set [A=B...]", "Set"));
  set.addStringFlag("name", 0, "x", "Name");
  set.addBoolFlag("all", 'a', true, "All");
  set.markRequired("name");
  set.setArgs(platform::cli::ArgRule::minimum(1));
  set.setHandler(record);
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(word));
      // A moved-from string has unspecified content, so it is emptied before the next word.
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  // The last word has no NUL behind it. Empty input thus gives one empty word, and "run", NUL, "x"
  // gives two words.
  args.push_back(std::move(word));
  std::ostringstream out;
  std::ostringstream err;
  const platform::Environment env({}, "/");
  platform::cli::Io io{out, err, env};
  const auto root = newTree();
  const int status = platform::cli::execute(*root, args, io);
  // Any status but 0 or 1 counts as a crash; the text in out and err is not checked.
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
