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
inline constexpr int kDefaultPort = 8000;
// Keys shorter than this are refused at start.
inline constexpr std::size_t kMinKeyLength = 8;
inline constexpr std::string_view kDefaultDataDir = "zolvi-instance-data";
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{512} * 1024 * 1024;
inline constexpr std::chrono::seconds kDefaultHeaderTimeout{10};
inline constexpr char kDefaultListenAddress[] = "127.0.0.1";
inline constexpr std::chrono::seconds kDefaultResyncPeriod{30};

struct Options {
  int port = kDefaultPort;  // 0: any free port
  std::string dataDir{kDefaultDataDir};
  std::string key;  // never empty once parsed
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  std::chrono::seconds headerTimeout = kDefaultHeaderTimeout;
  std::uint64_t maxHeldBodyBytes = kDefaultMaxHeldBodyBytes;
  std::uint64_t maxHeldAnswerBytes = kDefaultMaxHeldAnswerBytes;
  std::string listenAddress{kDefaultListenAddress};  // an IPv4 address
  std::string functionsDir;                          // empty: deploys are only stored
  std::string secretsEnvFile;                        // empty: secret values are only digested
  std::chrono::seconds resyncPeriod = kDefaultResyncPeriod;  // --resync-seconds
  bool showHelp = false;                                     // --help: nothing else is checked
};

// Parses the arguments after the program name. `environmentKey` is the value
// of ZOLVI_INSTANCE_KEY (empty when unset); --key wins over it.
platform::Result<Options> parseOptions(const std::vector<std::string>& args,
                                       std::string_view environmentKey);

std::string usageText();

}  // namespace zolvi::instance
