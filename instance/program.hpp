#pragma once

// zolvi-instance from its arguments to its exit status. The program's main
// calls it with no hooks; a test build of the program adds one.

#include <functional>
#include <string_view>

namespace zolvi::instance {

struct ProgramHooks {
  // Runs when a function's new folder is complete, right before it replaces
  // the served one (see FunctionsFolderSettings::beforeSwap).
  std::function<void(std::string_view slug)> beforeSwap;
};

int runInstance(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace zolvi::instance
