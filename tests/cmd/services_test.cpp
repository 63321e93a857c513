// The real services of a run (what `main` hands to Execute) take the proxies
// of the run's environment, never those of the test's own process.

#include "cmd/services.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "cmd/in_process.hpp"
#include "support/fake_server.hpp"
#include "support/raw_server.hpp"

namespace {

// Sets a variable of the test's own process for the life of the guard.
class ProcessVariable {
 public:
  ProcessVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    set(name, value.c_str());
  }
  ~ProcessVariable() { set(name_, old_ ? old_->c_str() : nullptr); }
  ProcessVariable(const ProcessVariable&) = delete;
  ProcessVariable& operator=(const ProcessVariable&) = delete;

 private:
  // Unset when `value` is null; Windows' C runtime unsets on an empty value.
  static void set(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");
#else
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
#endif
  }

  const char* name_;
  std::optional<std::string> old_;
};

TEST(SystemServices, TakeTheProxiesOfTheRunsEnvironmentOnly) {
  const testsupport::RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]");
  const testsupport::FakeServer instance;
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  const ProcessVariable processProxy("http_proxy", proxyUrl);
  const ProcessVariable processAll("ALL_PROXY", proxyUrl);
  struct Case {
    std::string name;
    std::vector<std::string> proxyVariables;
    bool throughTheProxy;
  };
  const Case cases[] = {
      {"a proxy of the run", {"http_proxy=" + proxyUrl}, true},
      {"a proxy of the process alone", {}, false},
      {"a host of NO_PROXY", {"http_proxy=" + proxyUrl, "NO_PROXY=127.0.0.1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env{"SUPABASE_API_URL=" + instance.url(), "SUPABASE_API_KEY=key"};
    env.insert(env.end(), c.proxyVariables.begin(), c.proxyVariables.end());
    const zolvi::SystemServices system(platform::Environment(env, "/"), "");
    const std::size_t proxied = proxy.requests().size();
    const std::size_t direct = instance.requests().size();

    const auto result = testsupport::runInProcess({"list"}, system.services(), env);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "📋 Fetching functions list...\n\n📭 No functions found\n");
    EXPECT_EQ(proxy.requests().size(), proxied + (c.throughTheProxy ? 1 : 0));
    EXPECT_EQ(instance.requests().size(), direct + (c.throughTheProxy ? 0 : 1));
  }
}

}  // namespace
