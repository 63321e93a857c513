/*
 * Builds a small command tree whose handlers note each run instead of doing work, and supplies the
 * helpers that execute it and check the result. A test creates a Pets, hands it with some words to
 * run(), and gets back the status and the text of both streams; the calls list then tells which
 * handlers ran. expectUsageError takes the same path for command lines that must fail. The
 * handlers point back at their Pets, so the object has to stay where it was built for as long as
 * its tree is used.
 */
#pragma once

// A made-up program, "pets", for the tests of the command-line layer. Every
// handler records where it ran, its words and the flag values it saw.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/command.hpp"

namespace clitest {

using platform::cli::ArgRule;
using platform::cli::Command;
using platform::cli::Io;

struct Call {
  std::string path;
  std::string calledAs;
  std::vector<std::string> args;
  // A missing key means that hasFlag said no for that command; changed has the same keys.
  std::map<std::string, std::string> values;  // every flag the command accepts
  std::map<std::string, bool> changed;
};

// The recorder asks for these names only, so a flag added to the tree must be listed here to show
// up in a Call.
inline const std::vector<std::string> kFlagNames = {"owner", "verbose", "food", "twice", "tag",
                                                    "name",  "brush",   "comb", "dog",   "cat"};

struct Pets {
  std::unique_ptr<Command> root;
  std::vector<Call> calls;
  // Read when a handler runs, so a test can set it after construction and before run().
  int status = 0;  // what every handler returns

  Pets() {
    root = std::make_unique<Command>("pets", "Keeps track of pets");
    // The trailing blanks and newlines are test input: the expected root help has none of them.
    root->setLong("A tool that keeps track of pets.\n\nIt feeds and grooms them.  \n\n");
    // The last argument, true, extends the flag to the subcommands, whose help lists it under
    // Global Flags.
    root->addStringFlag("owner", 'o', "", "Owner of the pets", true);
    root->addBoolFlag("verbose", 'v', false, "Say more", true);

    auto& note = add("note", "Write a note");
    note.addStringFlag("tag", 't', "", "Tag of the note");

    // Without a handler of its own, vet prints its help when it is called bare.
    auto& vet = root->addCommand(std::make_unique<Command>("vet", "Visits to the vet"));
    auto& visit = vet.addCommand(std::make_unique<Command>("visit <pet>...", "Plan a visit"));
    visit.setArgs(ArgRule::minimum(1)).setHandler(recorder());
    auto& vaccinations =
        vet.addCommand(std::make_unique<Command>("vaccinations", "List vaccinations"));
    vaccinations.setHandler(recorder());

    auto& feed = add("feed <name>", "Feed a pet");
    feed.setArgs(ArgRule::exact(1)).setExample("  # Feed Rex\n  pets feed rex");
    feed.addStringFlag("food", 'f', "kibble", "What to serve");
    // A letter of 0 means that the flag has only its long form.
    feed.addBoolFlag("twice", 0, false, "Serve two portions");

    auto& adopt = add("adopt [flags] <name>", "Adopt a pet");
    adopt.addStringFlag("name", 'n', "", "Name of the pet (required)");
    adopt.markRequired("name");

    auto& groom = add("groom", "Groom a pet");
    groom.setLong("Groom a dog or a cat.");
    groom.addStringFlag("comb", 0, "", "Comb to use");
    // The quotes inside the default make the help text escape them.
    groom.addStringFlag("brush", 0, "say \"hi\"", "Brush to use");
    groom.addBoolFlag("dog", 'd', false, "Groom the dog");
    groom.addBoolFlag("cat", 0, true, "Groom the cat");
    groom.markRequired("comb");
    groom.markRequired("brush");
    groom.markOneRequired({"dog", "cat"});
    groom.markMutuallyExclusive({"dog", "cat"});

    add("hide", "A hidden command").setHidden(true).setAliases({"stash"});
  }

  Command& add(const std::string& use, const std::string& shortDescription) {
    auto& child = root->addCommand(std::make_unique<Command>(use, shortDescription));
    // Children of the root get their recorder here; those below vet set it themselves.
    child.setHandler(recorder());
    return child;
  }

  platform::cli::Handler recorder() {
    // Captures this, so moving a Pets would leave the handlers writing to the old object.
    return [this](Command& command, const std::vector<std::string>& args, Io&) {
      Call call{command.commandPath(), command.calledAs(), args, {}, {}};
      for (const auto& name : kFlagNames) {
        if (!command.hasFlag(name)) continue;
        call.values[name] = command.getString(name);
        call.changed[name] = command.changed(name);
      }
      calls.push_back(std::move(call));
      return status;
    };
  }

  Command& find(const std::vector<std::string>& path) const {
    Command* node = root.get();
    for (const auto& name : path) {
      for (Command* child : node->commands()) {
        // The range is evaluated once per name, so changing node does not disturb the inner loop.
        // An empty path yields the root, and an unmatched name leaves node where it was.
        if (child->name() == name) node = child;
      }
    }
    return *node;
  }
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Calls of several runs on one Pets add up in the same list.
inline Outcome run(Pets& pets, const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const platform::Environment env({}, "/");
  Io io{out, err, env};
  const int status = platform::cli::execute(*pets.root, args, io);
  return {status, out.str(), err.str()};
}

// What a command-line error writes to standard error.
inline std::string reported(const std::string& message, const Command& command) {
  // The message appears twice: before the usage text and again after it, set off by an empty line.
  return "Error: " + message + "\n" + command.usageText() + "\n" + message + "\n";
}

// A command line that fails with usage: the words, the path below the root of
// the command that reports it, and its message.
struct UsageErrorCase {
  std::vector<std::string> args;
  std::vector<std::string> command;
  std::string message;
};

// Status 1, nothing on standard output, the message around the reporting
// command's usage on standard error, and no handler run.
inline void expectUsageError(const UsageErrorCase& c) {
  Pets pets;
  const Outcome outcome = run(pets, c.args);
  SCOPED_TRACE(::testing::PrintToString(c.args));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, reported(c.message, pets.find(c.command)));
  EXPECT_TRUE(pets.calls.empty());
}

}  // namespace clitest
