/*
 * Turns the command line and two keys from the environment into Options, or into the message of
 * the first error. parseOptions walks the arguments once: takeOption separates name and value and
 * refuses unknown names, then applyOption checks the single value and stores it, passing groups of
 * related options to helpers. Rules that span several options wait until the walk is over, so the
 * order of options does not matter to them. An option given twice keeps its last value.
 */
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

// Reads the whole text as a decimal number or yields nullopt. A number too large for the type is
// an error, not a wrapped value, and an unsigned type takes no minus sign. A signed one does, so
// callers check the range themselves.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops quietly at the first character it cannot use: "80x" parses as 80 with `stop`
  // at the "x", and only the comparison with `end` refuses it.
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// Every option but the switches takes a value, as "--name VALUE" or "--name=VALUE".
constexpr std::array<std::string_view, 16> kOptionNames = {"--port",
                                                           "--data",
                                                           "--key",
                                                           "--previous-key",
                                                           "--max-body-bytes",
                                                           "--max-held-body-bytes",
                                                           "--max-held-answer-bytes",
                                                           "--header-timeout",
                                                           "--listen",
                                                           "--functions-dir",
                                                           "--secrets-env-file",
                                                           "--resync-seconds",
                                                           "--store",
                                                           "--store-schema",
                                                           "--import-from",
                                                           "--ready-file"};
// takeOption sets `follow` for whatever name it finds in this table, so a second switch needs its
// own case there.
constexpr std::array<std::string_view, 1> kSwitchNames = {"--follow"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// inet_pton wants a terminated string, which a string_view does not promise, hence the copy. It
// returns 1 only for a dotted address with four parts, so a host name such as "localhost" is
// refused.
bool isIpv4Address(std::string_view text) {
  in_addr address{};
  return ::inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

// Handles the four names applyOption sends here. The last branch does not test its name: a further
// name sent here without a branch of its own would have its value stored as the secrets file.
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
    const auto seconds = parseNumber<std::int64_t>(value);
    // Zero is refused along with negative numbers. The message takes its limit from
    // kMaxResyncPeriod, but "(a week)" and the figure in usageText are written out and have to
    // change with it.
    if (!seconds || *seconds <= 0 || *seconds > kMaxResyncPeriod.count()) {
      return platform::fail("invalid --resync-seconds \"" + std::string(value) +
                            "\": expected a positive number of seconds, at most " +
                            std::to_string(kMaxResyncPeriod.count()) + " (a week)");
    }
    options.resyncPeriod = std::chrono::seconds(*seconds);
  } else {
    if (value.empty()) return platform::fail("--secrets-env-file needs a file");
    options.secretsEnvFile = value;
  }
  return {};
}

// A libpq connection string is a list of keyword=value pairs; a URI names
// its scheme.
bool isConnectionString(std::string_view value) {
  // Deliberately broad: one '=' anywhere is enough, so "host=db" counts while "db" alone does not.
  // takeOption also uses this test to decide which stray arguments must not be echoed, so
  // narrowing it could put a password into an error message.
  return value.starts_with("postgres://") || value.starts_with("postgresql://") ||
         value.find('=') != std::string_view::npos;
}

// What Postgres takes as an identifier without quoting, within its 63 bytes.
bool isPlainIdentifier(std::string_view name) {
  constexpr std::size_t kMaxIdentifierBytes = 63;
  // A digit is allowed anywhere but in front: "zolvi_2" passes, "2zolvi" and "Zolvi" do not.
  const auto plain = [](char c, bool first) {
    return (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
  };
  // The test for an empty name has to come first, since front() on an empty view is undefined.
  if (name.empty() || name.size() > kMaxIdentifierBytes || !plain(name.front(), true)) {
    return false;
  }
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return plain(c, false); });
}

// --store and what goes with a store. The connection string may hold a
// password, so no message repeats it.
platform::Result<void> applyStoreOption(Options& options, std::string_view name,
                                        std::string_view value) {
  if (name == "--store") {
    // Clearing matters when an earlier --store named a database: the later "sqlite" must leave no
    // connection string behind.
    if (value == "sqlite") {
      options.storeConnection.clear();
    } else if (isConnectionString(value)) {
      options.storeConnection = value;
    } else {
      return platform::fail(
          "invalid --store: expected sqlite, a postgres:// or postgresql:// URI, or a libpq "
          "connection string such as \"host=db port=5432 dbname=postgres user=zolvi\"");
    }
  } else if (name == "--store-schema") {
    // Unlike the connection string, a schema name holds no secret, so this message may repeat it.
    if (!isPlainIdentifier(value)) {
      return platform::fail("invalid --store-schema \"" + std::string(value) +
                            "\": expected at most 63 lower-case letters, digits and _, "
                            "not starting with a digit");
    }
    options.storeSchema = value;
  } else if (name == "--import-from") {
    if (value.empty()) return platform::fail("--import-from needs a data directory");
    options.importFrom = value;
  } else {
    // The last branch stands for --ready-file without testing the name, so a new store option
    // needs its branch above it.
    if (value.empty()) return platform::fail("--ready-file needs a file");
    options.readyFile = value;
  }
  return {};
}

// The --max-... options, a positive number of bytes each.
platform::Result<void> applyBoundOption(Options& options, std::string_view name,
                                        std::string_view value) {
  const auto bound = parseNumber<std::uint64_t>(value);
  // Parsed as 64 bits and then held against size_t, so the cast for maxBodyBytes below cannot cut
  // the number short where size_t is narrower. The same ceiling applies to all three bounds.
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

// Stores one value that is valid on its own; whether it fits the other options is left to
// checkCombination and checkKeys. A new option needs its name in kOptionNames, a branch here and
// an entry in usageText.
platform::Result<void> applyOption(Options& options, std::string_view name,
                                   std::string_view value) {
  if (name == "--port") {
    const auto port = parseNumber<int>(value);
    // Parsed as int rather than a 16-bit type, so that -1 and 70000 both reach this one range
    // check. 0 is valid and asks for a free port.
    if (!port || *port < 0 || *port > 65535) {
      return platform::fail("invalid --port \"" + std::string(value) + "\": expected 0 to 65535");
    }
    options.port = *port;
  } else if (name == "--data") {
    if (value.empty()) return platform::fail("--data needs a directory");
    options.dataDir = value;
  } else if (name == "--key") {
    // The length is not checked here but in checkKeys, which sees keys from the environment too.
    // An empty --key replaces the environment's key and then counts as no key.
    options.key = value;
  } else if (name == "--previous-key") {
    options.previousKey = value;
  } else if (name == "--max-body-bytes" || name == "--max-held-body-bytes" ||
             name == "--max-held-answer-bytes") {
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
  } else if (name == "--store" || name == "--store-schema" || name == "--import-from" ||
             name == "--ready-file") {
    return applyStoreOption(options, name, value);
  } else {
    // takeOption has already refused names outside kOptionNames, so this is reached only by a
    // listed name that has no branch above.
    return platform::fail("unknown option \"" + std::string(name) + "\"");
  }
  return {};
}

// A shorter key is guessed quickly, and the tool does not mask it in its output.
platform::Result<void> checkKeys(const Options& options) {
  // The message says which key is short and never shows the key itself.
  const auto tooShort = [](std::string_view which) {
    return platform::fail(std::string(which) + " is too short: it needs at least " +
                          std::to_string(kMinKeyLength) + " characters");
  };
  // An empty key means "not given" and is no length error; the check further down decides whether
  // one is required. A key of exactly kMinKeyLength bytes passes.
  if (!options.key.empty() && options.key.size() < kMinKeyLength) return tooShort("the API key");
  if (!options.previousKey.empty() && options.previousKey.size() < kMinKeyLength) {
    return tooShort("the previous API key");
  }
  // A follower without a port and an import serve nothing to guard.
  if (options.key.empty() && options.listens && options.importFrom.empty()) {
    return platform::fail("no API key: set " + std::string(kKeyVariable) + " or pass --key");
  }
  return {};
}

// Which options the command line named, where a default cannot tell.
struct Named {
  bool port = false;
  bool storeSchema = false;
};

// Options that only make sense together, or not at all with a shared store.
platform::Result<void> checkCombination(const Options& options, const Named& named) {
  // The store is settled first, and the later checks build on it: past this block, --follow and
  // --import-from imply a Postgres store.
  if (!options.postgres()) {
    if (options.follow) return platform::fail("--follow needs a Postgres store (--store)");
    if (!options.importFrom.empty()) {
      return platform::fail("--import-from needs a Postgres store (--store) to import into");
    }
    // Goes by whether the option was named, not by its value, so spelling out the default schema
    // without a Postgres store is refused too.
    if (named.storeSchema) {
      return platform::fail("--store-schema needs a Postgres store (--store)");
    }
  } else {
    if (!options.secretsEnvFile.empty()) {
      return platform::fail(
          "--secrets-env-file cannot be used with a Postgres store: secret values stay in "
          "one machine's file; give functions their secrets from the cluster's own secret store");
    }
    // Several API processes share one record of managed folders; only a
    // follower writes a folder, from its own record.
    if (!options.functionsDir.empty() && !options.follow) {
      return platform::fail("--functions-dir with a Postgres store needs --follow");
    }
  }
  // An import together with --functions-dir never gets this far without --follow, because the
  // block above has refused it.
  if (options.follow && options.functionsDir.empty()) {
    return platform::fail("--follow needs --functions-dir, the folder it keeps in line");
  }
  if (!options.importFrom.empty() && options.follow) {
    return platform::fail("--import-from imports and exits: it cannot be combined with --follow");
  }
  if (!options.readyFile.empty() && !options.follow) {
    return platform::fail("--ready-file needs --follow");
  }
  return {};
}

// Takes the option at `args[i]` and its value, which may be the next
// argument (`i` then moves on to it).
platform::Result<void> takeOption(const std::vector<std::string>& args, std::size_t& i,
                                  Options& options, Named& named) {
  // A view into args, which stays valid when `i` moves on, since the vector is not changed.
  const std::string_view arg = args[i];
  if (!arg.starts_with("--")) {
    // A connection string may hold a password: never repeated.
    if (isConnectionString(arg)) {
      return platform::fail(
          "unexpected argument that looks like a connection string: "
          "pass it as --store VALUE");
    }
    return platform::fail("unexpected argument \"" + args[i] + "\"");
  }
  // Only the first '=' separates, so a value may contain more: "--store=host=db port=5432" gives
  // the name "--store" and the value "host=db port=5432". Without any '=' the whole argument is
  // the name.
  const auto equals = arg.find('=');
  const auto name = arg.substr(0, equals);
  if (isOneOf(kSwitchNames, name)) {
    if (equals != std::string_view::npos) {
      // Names the switch but not what followed the '='.
      return platform::fail("option " + std::string(name) + " takes no value");
    }
    options.follow = true;
    return {};
  }
  // By its whole name, whichever the form: "--store_schema=x" is no --store
  // option, and a value that may hold a password is not repeated.
  if (!isOneOf(kOptionNames, name)) {
    return platform::fail("unknown option \"" + std::string(name) + "\"");
  }
  std::string_view value;
  if (equals != std::string_view::npos) {
    // "--key=" is a given, empty value and does not reach for the next argument. Whether empty is
    // acceptable is up to the option.
    value = arg.substr(equals + 1);
  } else if (i + 1 < args.size()) {
    // The next argument is taken as it is, even if it begins with "--". Moving `i` keeps the loop
    // in parseOptions from reading it again as an option.
    value = args[++i];
  } else {
    return platform::fail("option " + std::string(name) + " needs a value");
  }
  // Once set, a flag stays set while later options pass through. Setting it before the value is
  // checked does no harm, because a bad value ends the parse.
  named.port = named.port || name == "--port";
  named.storeSchema = named.storeSchema || name == "--store-schema";
  return applyOption(options, name, value);
}

}  // namespace

platform::Result<Options> parseOptions(const std::vector<std::string>& args,
                                       std::string_view environmentKey,
                                       std::string_view environmentPreviousKey) {
  Options options;
  // The environment goes in first, so that --key and --previous-key overwrite it during the walk.
  options.key = environmentKey;
  options.previousKey = environmentPreviousKey;
  Named named;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Help starts from fresh Options, so nothing read so far, the keys included, is handed on, and
    // the checks after the loop are skipped. It is recognised only when the walk reaches it:
    // "--port x --help" still reports the bad port.
    if (args[i] == "--help" || args[i] == "-h") {
      Options help;
      help.showHelp = true;
      return help;
    }
    if (auto taken = takeOption(args, i, options, named); !taken) {
      return std::unexpected(taken.error());
    }
  }
  // "--follow" alone does not listen, "--follow --port 0" does, and without --follow the answer is
  // always true. The port's value could not tell, hence named.port. It has to be known before
  // checkKeys runs.
  options.listens = !options.follow || named.port;
  // Runs before the key check, so a command line that cannot work is reported as such before a key
  // is asked for.
  if (auto checked = checkCombination(options, named); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = checkKeys(options); !checked) return std::unexpected(checked.error());
  return options;
}

// The defaults and limits in this text are plain literals. The key length and the longest resync
// period are enforced through kMinKeyLength and kMaxResyncPeriod, so a change to either must be
// repeated here by hand, as must a change to a default.
std::string usageText() {
  return "Usage: zolvi-instance [options]\n"
         "\n"
         "Serves the edge-function API for zolvi, storing functions and secrets in a\n"
         "SQLite database below the data directory or in a Postgres database that\n"
         "several instances share, and optionally writing them where a self-hosted\n"
         "stack's edge runtime reads them. When it serves a port, the first line on\n"
         "standard output is the URL it listens on; standard error carries one access\n"
         "log line per request.\n"
         "GET /healthz answers without a key: 200 while the instance is ready (a\n"
         "follower once its folder is whole, any other while its store answers),\n"
         "503 otherwise. SIGINT or SIGTERM stop it cleanly.\n"
         "\n"
         "Options:\n"
         "  --port N              port to listen on; 0 picks a free one (default 8000;\n"
         "                        a follower listens only when given one)\n"
         "  --data DIR            data directory, created if missing\n"
         "                        (default zolvi-instance-data)\n"
         "  --key KEY             the API key requests must carry in the apiKey header;\n"
         "                        prefer ZOLVI_INSTANCE_KEY, since arguments are visible\n"
         "                        to other users of the machine (--key wins over it);\n"
         "                        at least 8 characters\n"
         "  --previous-key KEY    a second key accepted beside --key, while a new key\n"
         "                        reaches every client and instance; prefer\n"
         "                        ZOLVI_INSTANCE_PREVIOUS_KEY; at least 8 characters\n"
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
         "                        (with a Postgres store, only with --follow)\n"
         "  --resync-seconds N    how often DIR is brought in line with the database, so\n"
         "                        that a step that failed is retried (default 30, at\n"
         "                        most 604800, a week)\n"
         "  --secrets-env-file FILE\n"
         "                        also keep secret values in FILE (mode 0600), one\n"
         "                        NAME=VALUE line each, as Docker Compose's env_file reads\n"
         "                        (not with a Postgres store)\n"
         "  --store STORE         sqlite (the default: the database below --data), or a\n"
         "                        Postgres connection string (postgres://USER@HOST/DB or\n"
         "                        \"host=... dbname=... user=...\") that any number of\n"
         "                        instances share; connect directly or through a\n"
         "                        session-mode pooler, never a transaction-mode one;\n"
         "                        its password is never printed (prefer PGPASSWORD or\n"
         "                        a password file)\n"
         "  --store-schema NAME   the Postgres schema of the store, created if missing\n"
         "                        (default zolvi)\n"
         "  --import-from DIR     copy the SQLite store of the data directory DIR\n"
         "                        (functions, versions, managed folders, secret digests)\n"
         "                        into the Postgres store, which must be empty, and exit\n"
         "  --follow              keep --functions-dir in line with the Postgres store:\n"
         "                        a whole pass at start and after a reconnect, soon after\n"
         "                        every change and every --resync-seconds; which folders\n"
         "                        it wrote is kept below --data; no port is served unless\n"
         "                        --port is given (the API then only stores)\n"
         "  --ready-file FILE     with --follow: written once the first pass has made\n"
         "                        the folder whole, removed at a clean stop\n"
         "  -h, --help            show this help\n"
         "\n"
         "Environment:\n"
         "  ZOLVI_INSTANCE_KEY    the API key, when --key is not given\n"
         "  ZOLVI_INSTANCE_PREVIOUS_KEY\n"
         "                        the previous API key, when --previous-key is not given\n";
}

}  // namespace zolvi::instance
