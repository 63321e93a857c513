// The hidden completion-request command that the completion scripts run:
// it answers with the candidates for the word under completion.

#include <algorithm>
#include <ostream>

#include "platform/cli/builtins.hpp"
#include "platform/cli/command_impl.hpp"
#include "platform/cli/completion_scripts.hpp"
#include "platform/cli/find.hpp"

namespace platform::cli {
namespace {

// One line of the answer. The description may be empty, and the line then holds the name alone.
struct Candidate {
  std::string name;
  std::string description;
};

// An answer forbids file names by default; the branches of answerFor where a file could fit set
// kCompleteDefault instead.
struct Answer {
  std::vector<Candidate> candidates;
  int directive = kCompleteNoFiles;
};

// What the typed words leave open after the command words are gone.
struct WordState {
  bool valuePending = false;  // the last word is a flag waiting for its value
  bool afterDash = false;     // "--" was typed: only positional words follow
};

// True when a word of one-letter flags ends in a value-taking letter.
bool shortWordWantsValue(const Command& command, const std::string& word) {
  // Index 0 is the dash. The first value-taking letter decides: "-vo" with a boolean v reaches o
  // at the last place and waits for the next word, while in "-ofile" the rest of the word is
  // already o's value.
  for (std::size_t i = 1; i < word.size(); ++i) {
    const Flag* flag = findShorthand(command, word[i]);
    if (flag == nullptr) return false;
    if (!flag->boolean) return i + 1 == word.size();
  }
  return false;
}

bool wantsValue(const Command& command, const std::string& word) {
  // A word with "=" already carries its value, and a lone "-" is a positional word, so neither
  // leaves anything open.
  if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return false;
  if (word[1] != '-') return shortWordWantsValue(command, word);
  const Flag* flag = findFlag(command, std::string_view(word).substr(2));
  return flag != nullptr && !flag->boolean;
}

WordState stateAfter(const Command& command, const std::vector<std::string>& words) {
  WordState state;
  for (const std::string& word : words) {
    // A waiting flag takes the next word whatever it looks like, even "--", just as parseLong and
    // parseShort do. Testing for "--" first would end the scan on a word that is really a value.
    if (state.valuePending) {
      state.valuePending = false;
    } else if (word == "--") {
      state.afterDash = true;
      break;
    } else {
      state.valuePending = wantsValue(command, word);
    }
  }
  return state;
}

// Without a newline, find gives npos and the whole text is kept. A candidate has to fit on one
// output line, since the scripts read the answer line by line.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::vector<Candidate> flagCandidates(const Command& command, const std::string& partial) {
  std::vector<Flag*> flags = acceptedFlags(command);
  std::ranges::sort(flags, {}, &Flag::name);
  std::vector<Candidate> candidates;
  for (const Flag* flag : flags) {
    const std::string description = firstLine(flag->usage);
    // With an output flag whose letter is o, "-" offers both "--output" and "-o", but "--o" only
    // the long form. The description is copied here because the short form may need it too.
    if (std::string longForm = "--" + flag->name; longForm.starts_with(partial)) {
      candidates.push_back({std::move(longForm), description});
    }
    const std::string shortForm = std::string("-") + flag->shorthand;
    // A shorthand of 0 means the flag has no one-letter form; shortForm then ends in a NUL
    // character and must not be offered.
    if (flag->shorthand != 0 && !partial.starts_with("--") && shortForm.starts_with(partial)) {
      candidates.push_back({shortForm, description});
    }
  }
  return candidates;
}

std::vector<Candidate> childCandidates(const Command& command, const std::string& partial) {
  std::vector<Candidate> candidates;
  for (const Command* child : command.commands()) {
    const bool listed = isAvailable(*child) || child->impl().isHelpCommand;
    if (listed && child->name().starts_with(partial)) {
      candidates.push_back({child->name(), firstLine(child->impl().shortDescription)});
    }
  }
  std::ranges::sort(candidates, {}, &Candidate::name);
  return candidates;
}

// The order of the cases matters: an open flag value or a "--" is settled first, because the
// partial word may then start with a dash without being a flag. Only after that does a dash ask
// for flags, and anything else for child commands.
Answer answerFor(Command& root, const std::vector<std::string>& typed, const std::string& partial) {
  const Target target = findTarget(root, typed);
  Command* command = target.command;
  const WordState state = stateAfter(*command, target.words);
  if (state.valuePending || state.afterDash) return {{}, kCompleteDefault};
  if (partial.starts_with("-")) {
    // After "--name=" the shell's own file names serve best.
    if (partial.find('=') != std::string::npos) return {{}, kCompleteDefault};
    return {flagCandidates(*command, partial), kCompleteNoFiles};
  }
  // For "help completion" the second search starts again at the root and ends at completion, whose
  // children are offered. target.command still points at the help command, which the test for
  // takesWords relies on.
  if (command->impl().isHelpCommand) {
    // The words of `help` name a command path.
    command = findTarget(root, target.words).command;
  }
  Answer answer{childCandidates(*command, partial), kCompleteNoFiles};
  const bool takesWords = hasHandler(*command) &&
                          command->impl().rule.kind != ArgRule::Kind::kNone &&
                          !target.command->impl().isHelpCommand;
  if (answer.candidates.empty() && takesWords) answer.directive = kCompleteDefault;
  return answer;
}

int runCompleteRequest(Command& command, const std::vector<std::string>& args, Io& io) {
  // Read before answerFor runs, because findTarget rewrites calledAs on the commands it passes and
  // the typed words could lead back to this one.
  const bool descriptions = command.calledAs() != kCompleteRequestNoDescriptions;
  // The last word is the one under completion: {"completion", "ba"} splits into {"completion"} and
  // "ba". An empty list needs its own case, since end() - 1 is undefined there.
  const std::vector<std::string> typed(args.begin(), args.empty() ? args.end() : args.end() - 1);
  const std::string partial = args.empty() ? std::string() : args.back();
  const Answer answer = answerFor(rootOf(command), typed, partial);
  for (const Candidate& candidate : answer.candidates) {
    io.out << candidate.name;
    if (descriptions && !candidate.description.empty()) io.out << '\t' << candidate.description;
    io.out << '\n';
  }
  // Written even when there are no candidates, because the scripts discard an answer that does not
  // end in a directive.
  io.out << ':' << answer.directive << '\n';
  return kExitSuccess;
}

}  // namespace

std::unique_ptr<Command> newCompleteRequestCommand() {
  auto request =
      std::make_unique<Command>(std::string(kCompleteRequest) + " [command-line]",
                                "Request shell completion choices for the specified command-line");
  request->setHidden(true);
  request->setAliases({kCompleteRequestNoDescriptions});
  // The words belong to some other command line, so "--help" or an unknown flag among them must
  // reach the handler unparsed.
  request->setDisableFlagParsing(true);
  request->setHandler(runCompleteRequest);
  return request;
}

}  // namespace platform::cli
