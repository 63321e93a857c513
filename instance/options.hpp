#pragma once

// The command line of zolvi-instance.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "instance/http/listener.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

inline constexpr std::string_view kKeyVariable = "ZOLVI_INSTANCE_KEY";
inline constexpr std::string_view kPreviousKeyVariable = "ZOLVI_INSTANCE_PREVIOUS_KEY";
inline constexpr int kDefaultPort = 8000;
// Keys shorter than this are refused at start.
inline constexpr std::size_t kMinKeyLength = 8;
inline constexpr std::string_view kDefaultDataDir = "zolvi-instance-data";
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{512} * 1024 * 1024;
inline constexpr std::chrono::seconds kDefaultHeaderTimeout{10};
inline constexpr char kDefaultListenAddress[] = "127.0.0.1";
inline constexpr std::chrono::seconds kDefaultResyncPeriod{30};
// The resync is what repairs a folder after a lost hint: a longer period
// than this is refused rather than leaving a folder wrong for longer.
inline constexpr std::chrono::seconds kMaxResyncPeriod = std::chrono::days(7);
inline constexpr char kDefaultStoreSchema[] = "zolvi";

struct Options {
  int port = kDefaultPort;  // 0: any free port
  // False for a follower without --port: it serves no API and needs no key.
  bool listens = true;
  std::string dataDir{kDefaultDataDir};
  std::string key;          // never empty once parsed, unless nothing is served
  std::string previousKey;  // empty: only `key` is accepted
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  std::chrono::seconds headerTimeout = kDefaultHeaderTimeout;
  std::uint64_t maxHeldBodyBytes = kDefaultMaxHeldBodyBytes;
  std::uint64_t maxHeldAnswerBytes = kDefaultMaxHeldAnswerBytes;
  std::string listenAddress{kDefaultListenAddress};  // an IPv4 address
  std::string functionsDir;                          // empty: deploys are only stored
  std::string secretsEnvFile;                        // empty: secret values are only digested
  std::chrono::seconds resyncPeriod = kDefaultResyncPeriod;  // --resync-seconds
  // --store: empty for SQLite below dataDir, else the Postgres store's libpq
  // connection string or URI. It may hold a password: it is shown only as
  // describeConnection gives it.
  std::string storeConnection;
  std::string storeSchema{kDefaultStoreSchema};
  std::string importFrom;  // a data directory whose SQLite store is imported, then exit
  bool follow = false;     // keep functionsDir in line with the shared store
  std::string readyFile;   // with follow: written once the folder is whole
  bool showHelp = false;   // --help: nothing else is checked

  bool postgres() const { return !storeConnection.empty(); }
};

// Parses the arguments after the program name. `environmentKey` and
// `environmentPreviousKey` are the values of ZOLVI_INSTANCE_KEY and
// ZOLVI_INSTANCE_PREVIOUS_KEY (empty when unset); --key and --previous-key
// win over them.
platform::Result<Options> parseOptions(const std::vector<std::string>& args,
                                       std::string_view environmentKey,
                                       std::string_view environmentPreviousKey = {});

std::string usageText();

}  // namespace zolvi::instance
