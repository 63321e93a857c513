/*
 * Builds the error text for an overlong list from the given limit.
 */
#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace platform::json {

std::string tooManyEntries(std::size_t maxEntries) {
  return fmt::format("the list has more than {} entries", maxEntries);
}

}  // namespace platform::json
