#pragma once

#include <string>

namespace zolvi::model {

// Connection settings of one instance; both are non-empty once resolved.
struct Config {
  std::string APIKey;
  std::string APIUrl;
};

}  // namespace zolvi::model
