#include "platform/url/host.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/domain.hpp"
#include "platform/url/ip_address.hpp"
#include "platform/url/percent.hpp"

namespace platform::url {
namespace {

bool isForbiddenHostCodePoint(char c) {
  using std::literals::string_view_literals::operator""sv;
  constexpr std::string_view kForbidden = "\0\t\n\r #/:<>?@[\\]^|"sv;
  return kForbidden.find(c) != std::string_view::npos;
}

// A host of a scheme that is not special is kept as written; only what
// would end or split it is refused.
bool isValidOpaqueHost(std::string_view input) {
  return std::ranges::none_of(input, isForbiddenHostCodePoint);
}

}  // namespace

std::optional<std::string> parseHost(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || !isValidIpv6(input.substr(1, input.size() - 2)))
      return std::nullopt;
    return std::string(input);
  }
  if (!special) {
    if (!isValidOpaqueHost(input)) return std::nullopt;
    return std::string(input);
  }
  std::optional<std::string> domain = domainToAscii(percentDecode(input));
  if (domain && endsInANumber(*domain) && !isValidIpv4(*domain)) return std::nullopt;
  return domain;
}

}  // namespace platform::url
