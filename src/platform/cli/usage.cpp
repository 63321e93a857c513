/*
 * Builds help text by appending sections to one string. renderHelp puts the description before the
 * result of renderUsage, which asks the command tree which sections apply and leaves out the
 * others. Each section after the first brings its own leading line breaks, so one can be missing
 * without leaving a gap. Subcommands and flags are sorted by name and padded into two columns.
 */
#include "platform/cli/usage.hpp"

#include <algorithm>
#include <cstddef>

#include "platform/cli/command_impl.hpp"
#include "platform/cli/quote.hpp"
#include "platform/text/utf8.hpp"

namespace platform::cli {
namespace {

constexpr std::size_t kMinimumNamePadding = 11;

std::string trimTrailingSpace(std::string text) {
  const auto last = text.find_last_not_of(" \t\n\v\f\r");
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string padRight(const std::string& text, std::size_t width) {
  // Characters, not bytes, so that a name with non-ASCII letters still lines up.
  const std::size_t shown = text::codePointCount(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string useLine(const Command& command) {
  const auto& impl = command.impl();
  std::string line = command.parent() ? command.parent()->commandPath() + " " + impl.use : impl.use;
  // Only the command's own flags add the hint, and a use text that already contains [flags] keeps
  // it where it is.
  if (!impl.flags.empty() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string availableCommands(const Command& command) {
  std::vector<const Command*> listed;
  for (const auto& child : command.impl().children) {
    // help is listed even when isAvailable turns it down.
    if (isAvailable(*child) || child->name() == "help") listed.push_back(child.get());
  }
  std::ranges::sort(listed, {}, [](const Command* c) { return c->name(); });
  const std::size_t width = std::max(kMinimumNamePadding, command.impl().longestChildName);
  std::string text = "\n\nAvailable Commands:";
  for (const Command* child : listed) {
    text += "\n  " + padRight(child->name(), width) + " " + child->impl().shortDescription;
  }
  return text;
}

// A vector of Flag* does not convert to a vector of const Flag*, so the pointers are copied, not
// the flags.
std::vector<const Flag*> asConst(const std::vector<Flag*>& flags) {
  return {flags.begin(), flags.end()};
}

// A boolean flag shows its default only when that is true; other flags show a non-empty default in
// quotes.
std::string defaultSuffix(const Flag& flag) {
  if (flag.boolean) return flag.defaultValue == "true" ? " (default true)" : "";
  return flag.defaultValue.empty() ? "" : " (default " + quote(flag.defaultValue) + ")";
}

}  // namespace

// The first pass builds the left parts and finds the widest, the second pads to it. Both follow
// the sorted order, so leftParts[i] belongs to flags[i]. With left parts of 21 and 13 bytes the
// gaps are 3 and 11 blanks, and both help texts start after 24 bytes.
std::string renderFlagTable(std::vector<const Flag*> flags) {
  std::ranges::sort(flags, {}, [](const Flag* f) { return f->name; });
  std::vector<std::string> leftParts;
  std::size_t widest = 0;
  for (const Flag* flag : flags) {
    // Both forms take 8 bytes up to the name, so long names line up with or without a shorthand.
    std::string left = flag->shorthand != 0 ? std::string("  -") + flag->shorthand + ", --"
                                            : std::string("      --");
    left += flag->name;
    if (!flag->boolean) left += " string";
    widest = std::max(widest, left.size());
    leftParts.push_back(std::move(left));
  }
  std::string table;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (i > 0) table += '\n';
    table += leftParts[i] + std::string(widest - leftParts[i].size() + 3, ' ');
    table += flags[i]->usage + defaultSuffix(*flags[i]);
  }
  return trimTrailingSpace(std::move(table));
}

std::string renderUsage(const Command& command) {
  const auto& impl = command.impl();
  const bool hasChildren = hasAvailableChildren(command);
  std::string text = "Usage:";
  if (hasHandler(command)) text += "\n  " + useLine(command);
  if (hasChildren) text += "\n  " + command.commandPath() + " [command]";
  if (!impl.example.empty()) text += "\n\nExamples:\n" + impl.example;
  if (hasChildren) text += availableCommands(command);
  if (const auto local = localFlags(command); !local.empty()) {
    text += "\n\nFlags:\n" + renderFlagTable(asConst(local));
  }
  if (const auto inherited = inheritedFlags(command); !inherited.empty()) {
    text += "\n\nGlobal Flags:\n" + renderFlagTable(asConst(inherited));
  }
  if (hasChildren) {
    text += "\n\nUse \"" + command.commandPath() +
            " [command] --help\" for more information about a command.";
  }
  return text + "\n";
}

std::string renderHelp(const Command& command) {
  const auto& impl = command.impl();
  std::string description = trimTrailingSpace(impl.longDescription.empty() ? impl.shortDescription
                                                                           : impl.longDescription);
  // The text is already trimmed here, so a description of white space alone adds no empty lines.
  if (!description.empty()) description += "\n\n";
  return description + renderUsage(command);
}

}  // namespace platform::cli
