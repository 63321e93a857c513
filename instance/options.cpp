/*
 * Turns the command-line arguments and the key from the environment into an Options value or one
 * error message. parseOptions walks the arguments from left to right, splits each into a name and
 * a value, and hands the pair to applyOption, which checks the value and writes one field. Fields
 * that no argument names keep their defaults. The first bad argument ends the parse, so a caller
 * never gets half-read options.
 */
#include "instance/options.hpp"

#include <charconv>
#include <optional>

namespace zolvi::instance {
namespace {

// The whole text must be the number: "80x" yields 80 but stops before the "x" and is refused, as
// is a value too large for the type. from_chars takes no leading blank or "+", and a "-" only for
// signed types, so "-1" as a byte limit fails instead of wrapping round.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

platform::Result<void> applyOption(Options& options, std::string_view name,
                                   std::string_view value) {
  if (name == "--port") {
    const auto port = parseNumber<int>(value);
    if (!port || *port < 0 || *port > 65535) {
      return platform::fail("invalid --port \"" + std::string(value) + "\": expected 0 to 65535");
    }
    options.port = *port;
  } else if (name == "--data") {
    if (value.empty()) return platform::fail("--data needs a directory");
    options.dataDir = value;
  } else if (name == "--key") {
    // Not checked here: "--key=" replaces the environment's key with an empty one, which
    // parseOptions refuses after the loop.
    options.key = value;
  } else if (name == "--max-body-bytes") {
    const auto limit = parseNumber<std::size_t>(value);
    if (!limit || *limit == 0) {
      return platform::fail("invalid --max-body-bytes \"" + std::string(value) +
                            "\": expected a positive number of bytes");
    }
    options.maxBodyBytes = *limit;
  } else if (name == "--max-held-body-bytes") {
    const auto budget = parseNumber<std::uint64_t>(value);
    if (!budget || *budget == 0) {
      return platform::fail("invalid --max-held-body-bytes \"" + std::string(value) +
                            "\": expected a positive number of bytes");
    }
    options.maxHeldBodyBytes = *budget;
  } else if (name == "--header-timeout") {
    const auto seconds = parseNumber<int>(value);
    if (!seconds || *seconds <= 0) {
      return platform::fail("invalid --header-timeout \"" + std::string(value) +
                            "\": expected a positive number of seconds");
    }
    options.headerTimeout = std::chrono::seconds(*seconds);
  } else {
    return platform::fail("unknown option \"" + std::string(name) + "\"");
  }
  return {};
}

}  // namespace

platform::Result<Options> parseOptions(const std::vector<std::string>& args,
                                       std::string_view environmentKey) {
  Options options;
  // Set before the loop so that a later --key overwrites it.
  options.key = environmentKey;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // A fresh value, so help works without a key and carries nothing read so far. A bad argument
      // before --help still fails first.
      Options help;
      help.showHelp = true;
      return help;
    }
    if (!arg.starts_with("--")) return platform::fail("unexpected argument \"" + args[i] + "\"");
    // Only the first "=" splits, so "--key=a=b" gives the value "a=b". Without one, substr keeps
    // the whole argument as the name.
    const auto equals = arg.find('=');
    const auto name = arg.substr(0, equals);
    // Refused before a value is looked for, so an unknown last argument is reported as unknown,
    // not as lacking a value. A new option must be added both here and in applyOption.
    if (equals == std::string_view::npos && name != "--port" && name != "--data" &&
        name != "--key" && name != "--max-body-bytes" && name != "--max-held-body-bytes" &&
        name != "--header-timeout") {
      return platform::fail("unknown option \"" + args[i] + "\"");
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next argument whatever it looks like and steps past it: "--data --help" names a
      // directory "--help".
      value = args[++i];
    } else {
      return platform::fail("option " + std::string(name) + " needs a value");
    }
    if (auto applied = applyOption(options, name, value); !applied)
      return std::unexpected(applied.error());
  }
  if (options.key.empty()) {
    return platform::fail("no API key: set " + std::string(kKeyVariable) + " or pass --key");
  }
  return options;
}

// The defaults are written out as digits and must be changed together with the constants, such as
// 512 * 1024 * 1024 for 536870912.
std::string usageText() {
  return "Usage: zolvi-instance [options]\n"
         "\n"
         "Serves the edge-function API on 127.0.0.1 for zolvi, storing functions and\n"
         "secrets in a SQLite database below the data directory. The first line on\n"
         "standard output is the URL it listens on; standard error carries one access\n"
         "log line per request. SIGINT or SIGTERM stop it cleanly.\n"
         "\n"
         "Options:\n"
         "  --port N              port to listen on; 0 picks a free one (default 8000)\n"
         "  --data DIR            data directory, created if missing\n"
         "                        (default zolvi-instance-data)\n"
         "  --key KEY             the API key requests must carry in the apiKey header;\n"
         "                        prefer ZOLVI_INSTANCE_KEY, since arguments are visible\n"
         "                        to other users of the machine (--key wins over it)\n"
         "  --max-body-bytes N    largest request body accepted, chunk framing included\n"
         "                        (default 536870912)\n"
         "  --max-held-body-bytes N\n"
         "                        bytes held for request bodies across all connections;\n"
         "                        requests beyond are answered 503 (default 1073741824)\n"
         "  --header-timeout N    seconds a client has to send a request's head; its\n"
         "                        body and the answer then must keep moving (default 10)\n"
         "  -h, --help            show this help\n"
         "\n"
         "Environment:\n"
         "  ZOLVI_INSTANCE_KEY    the API key, when --key is not given\n";
}

}  // namespace zolvi::instance
