#include "instance/options.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

namespace zolvi::instance {
namespace {

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// Every option takes a value, as "--name VALUE" or "--name=VALUE".
constexpr std::array<std::string_view, 11> kOptionNames = {"--port",
                                                           "--data",
                                                           "--key",
                                                           "--max-body-bytes",
                                                           "--max-held-body-bytes",
                                                           "--max-held-answer-bytes",
                                                           "--header-timeout",
                                                           "--listen",
                                                           "--functions-dir",
                                                           "--secrets-env-file",
                                                           "--resync-seconds"};

bool isIpv4Address(std::string_view text) {
  in_addr address{};
  return ::inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

platform::Result<void> applyTargetOption(Options& options, std::string_view name,
                                         std::string_view value) {
  if (name == "--listen") {
    if (!isIpv4Address(value)) {
      return platform::fail("invalid --listen \"" + std::string(value) +
                            "\": expected an IPv4 address such as 0.0.0.0");
    }
    options.listenAddress = value;
  } else if (name == "--functions-dir") {
    if (value.empty()) return platform::fail("--functions-dir needs a directory");
    options.functionsDir = value;
  } else if (name == "--resync-seconds") {
    const auto seconds = parseNumber<int>(value);
    if (!seconds || *seconds <= 0) {
      return platform::fail("invalid --resync-seconds \"" + std::string(value) +
                            "\": expected a positive number of seconds");
    }
    options.resyncPeriod = std::chrono::seconds(*seconds);
  } else {
    if (value.empty()) return platform::fail("--secrets-env-file needs a file");
    options.secretsEnvFile = value;
  }
  return {};
}

// The --max-... options, a positive number of bytes each.
platform::Result<void> applyBoundOption(Options& options, std::string_view name,
                                        std::string_view value) {
  const auto bound = parseNumber<std::uint64_t>(value);
  if (!bound || *bound == 0 || *bound > std::numeric_limits<std::size_t>::max()) {
    return platform::fail("invalid " + std::string(name) + " \"" + std::string(value) +
                          "\": expected a positive number of bytes");
  }
  if (name == "--max-body-bytes") {
    options.maxBodyBytes = static_cast<std::size_t>(*bound);
  } else if (name == "--max-held-body-bytes") {
    options.maxHeldBodyBytes = *bound;
  } else {
    options.maxHeldAnswerBytes = *bound;
  }
  return {};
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
    options.key = value;
  } else if (name.starts_with("--max-")) {
    return applyBoundOption(options, name, value);
  } else if (name == "--header-timeout") {
    const auto seconds = parseNumber<int>(value);
    if (!seconds || *seconds <= 0) {
      return platform::fail("invalid --header-timeout \"" + std::string(value) +
                            "\": expected a positive number of seconds");
    }
    options.headerTimeout = std::chrono::seconds(*seconds);
  } else if (name == "--listen" || name == "--functions-dir" || name == "--secrets-env-file" ||
             name == "--resync-seconds") {
    return applyTargetOption(options, name, value);
  } else {
    return platform::fail("unknown option \"" + std::string(name) + "\"");
  }
  return {};
}

}  // namespace

platform::Result<Options> parseOptions(const std::vector<std::string>& args,
                                       std::string_view environmentKey) {
  Options options;
  options.key = environmentKey;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      Options help;
      help.showHelp = true;
      return help;
    }
    if (!arg.starts_with("--")) return platform::fail("unexpected argument \"" + args[i] + "\"");
    const auto equals = arg.find('=');
    const auto name = arg.substr(0, equals);
    if (equals == std::string_view::npos &&
        std::find(kOptionNames.begin(), kOptionNames.end(), name) == kOptionNames.end()) {
      return platform::fail("unknown option \"" + args[i] + "\"");
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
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
  // A shorter key is guessed quickly, and the tool does not mask it in its output.
  if (options.key.size() < kMinKeyLength) {
    return platform::fail("the API key is too short: it needs at least " +
                          std::to_string(kMinKeyLength) + " characters");
  }
  return options;
}

std::string usageText() {
  return "Usage: zolvi-instance [options]\n"
         "\n"
         "Serves the edge-function API for zolvi, storing functions and secrets in a\n"
         "SQLite database below the data directory, and optionally writing them where\n"
         "a self-hosted stack's edge runtime reads them. The first line on standard\n"
         "output is the URL it listens on; standard error carries one access log line\n"
         "per request. SIGINT or SIGTERM stop it cleanly.\n"
         "\n"
         "Options:\n"
         "  --port N              port to listen on; 0 picks a free one (default 8000)\n"
         "  --data DIR            data directory, created if missing\n"
         "                        (default zolvi-instance-data)\n"
         "  --key KEY             the API key requests must carry in the apiKey header;\n"
         "                        prefer ZOLVI_INSTANCE_KEY, since arguments are visible\n"
         "                        to other users of the machine (--key wins over it);\n"
         "                        at least 8 characters\n"
         "  --max-body-bytes N    largest request body accepted, chunk framing included\n"
         "                        (default 536870912)\n"
         "  --max-held-body-bytes N\n"
         "                        bytes held for request bodies across all connections;\n"
         "                        requests beyond are answered 503 (default 1073741824)\n"
         "  --max-held-answer-bytes N\n"
         "                        bytes held for answers not yet read by their clients;\n"
         "                        answers beyond are replaced by 503 (default 1073741824)\n"
         "  --header-timeout N    seconds a client has to send a request's head; its\n"
         "                        body and the answer then must keep moving (default 10)\n"
         "  --listen ADDR         IPv4 address to listen on (default 127.0.0.1); expose\n"
         "                        it only behind TLS, since the key travels in a header\n"
         "  --functions-dir DIR   also write every deployed function to DIR/<slug>/ and\n"
         "                        its shared files to DIR/_shared/, the folder the edge\n"
         "                        runtime serves; folders it did not write stay untouched\n"
         "  --resync-seconds N    how often DIR is brought in line with the database, so\n"
         "                        that a step that failed is retried (default 30)\n"
         "  --secrets-env-file FILE\n"
         "                        also keep secret values in FILE (mode 0600), one\n"
         "                        NAME=VALUE line each, as Docker Compose's env_file reads\n"
         "  -h, --help            show this help\n"
         "\n"
         "Environment:\n"
         "  ZOLVI_INSTANCE_KEY    the API key, when --key is not given\n";
}

}  // namespace zolvi::instance
