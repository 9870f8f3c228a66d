// Proxies from the environment, through a loopback proxy that answers by itself.
#include <cstdlib>

#include "net_fixture.h"
#include "support/fake_proxy.h"

namespace vyx::testing {
namespace {

// Both the exchange and the proxies are asked for this path; the reply's "proxy" field names who
// answered, which is how each case is told apart.
constexpr const char* kPath = "/peatio/account/balances";
// ProxyEnvironment saves and clears all eight, in both spellings, so no variable from the test
// runner's environment can pick a proxy.
constexpr const char* kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Clears the proxy variables for one test and puts back what was there.
class ProxyEnvironment {
 public:
  // Keeps nullopt for an unset variable and a string, possibly empty, for a set one, so the
  // destructor can tell "unset" from "set to empty".
  ProxyEnvironment() {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  // Puts back every saved variable and unsets those that were absent, which also removes anything
  // the test set in between.
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class NetProxy : public NetFixture {};

TEST_F(NetProxy, UpperCaseHttpProxyCountsWhenTheLowerCaseOneIsNotSet) {
  // The outer guard restores the runner's own settings at the end; inside it, each case's guard
  // saves an already empty environment and empties it again.
  ProxyEnvironment clean;
  FakeProxy upper("upper");
  FakeProxy lower("lower");
  fake().script("GET", kPath, FakeAnswer::json(200, R"({"proxy":"none"})"));
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> variables;
    const char* answered_by;  // the proxy's name, or "none" for the exchange itself
  };
  // Example: "http_proxy wins" sets both spellings, so the lower-case one decides: lower's count
  // rises by one while upper's stays put.
  const Case cases[] = {
      {"no proxy variable", {}, "none"},
      {"HTTP_PROXY alone", {{"HTTP_PROXY", upper.url()}}, "upper"},
      {"http_proxy wins", {{"HTTP_PROXY", upper.url()}, {"http_proxy", lower.url()}}, "lower"},
      {"an empty http_proxy means none", {{"HTTP_PROXY", upper.url()}, {"http_proxy", ""}}, "none"},
      {"the scheme's own before ALL_PROXY",
       {{"HTTP_PROXY", upper.url()}, {"ALL_PROXY", lower.url()}},
       "upper"},
      {"NO_PROXY", {{"HTTP_PROXY", upper.url()}, {"NO_PROXY", "127.0.0.1"}}, "none"},
      {"no_proxy", {{"HTTP_PROXY", upper.url()}, {"no_proxy", "localhost,127.0.0.1"}}, "none"},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", upper.url()}}, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProxyEnvironment scoped;
    for (const auto& [name, value] : c.variables) ::setenv(name, value.c_str(), 1);
    // Counts are taken per case because both proxies live for the whole loop; the checks below
    // want a rise of exactly one on the named proxy and none on the other.
    const auto before_upper = upper.requests().size();
    const auto before_lower = lower.requests().size();
    const ApiReply r = reply(api_request("GET", kPath));
    EXPECT_EQ(r.data.value("proxy", ""), c.answered_by);
    const std::string name = c.answered_by;
    EXPECT_EQ(upper.requests().size(), before_upper + (name == "upper" ? 1 : 0));
    EXPECT_EQ(lower.requests().size(), before_lower + (name == "lower" ? 1 : 0));
    if (name != "none") {
      // A proxy is asked for the whole URL.
      EXPECT_EQ(r.data.value("target", ""), fake().api_base() + kPath);
    }
  }
}

}  // namespace
}  // namespace vyx::testing
