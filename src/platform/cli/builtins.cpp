#include "platform/cli/builtins.hpp"

#include <ostream>

#include "platform/cli/command_impl.hpp"
#include "platform/cli/find.hpp"
#include "platform/cli/quote.hpp"

namespace platform::cli {
namespace {

// Shows the help of the command the words name, resolved like a command line.
int runHelp(Command& command, const std::vector<std::string>& args, Io& io) {
  Command& root = rootOf(command);
  const Target target = findTarget(root, args);
  // Only a first word that names nothing is an unknown topic; words after a
  // group's name are ignored, and its help is shown.
  if (target.command == &root && unknownCommandError(target)) {
    io.err << "Unknown help topic " << quoteList(args) << "\n" << root.usageText();
    return kExitSuccess;
  }
  io.out << target.command->helpText();
  return kExitSuccess;
}

bool isCompleteRequest(const std::string& word) {
  return word == kCompleteRequest || word == kCompleteRequestNoDescriptions;
}

}  // namespace

std::unique_ptr<Command> newHelpCommand(const std::string& rootName) {
  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->setLong("Help provides help for any command in the application.\nSimply type " + rootName +
                " help [path to command] for full details.");
  help->setHandler(runHelp);
  help->impl().isHelpCommand = true;
  return help;
}

void attachBuiltins(Command& root, const std::vector<std::string>& args) {
  if (findChild(root, "help") == nullptr) root.addCommand(newHelpCommand(root.name()));
  if (findChild(root, "completion") == nullptr) {
    root.addCommand(newCompletionCommand(root.name()));
  }
  if (findChild(root, kCompleteRequest) != nullptr) return;
  const auto index = firstCommandWord(root, args);
  if (index && isCompleteRequest(args[*index])) root.addCommand(newCompleteRequestCommand());
}

}  // namespace platform::cli
