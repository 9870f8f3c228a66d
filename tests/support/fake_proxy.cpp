/*
 * Starts the Python fake proxy and reads its port from the first line it prints. requests() then
 * writes one command line and reads exactly one reply line.
 */
#include "support/fake_proxy.h"

#include <chrono>

#include "base/json_util.h"
#include "support/poll.h"

namespace vyx::testing {

FakeProxy::FakeProxy(std::string name) : server_("fake proxy", "fake_proxy.py", {std::move(name)}) {
  port_ = json::parse(server_.read_line(kHangDeadline)).at("port").get<std::uint16_t>();
}

std::string FakeProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> FakeProxy::requests() {
  server_.write_line(R"({"cmd":"requests"})");
  // Throws if the reply lacks "requests" or is not a list of strings.
  return json::parse(server_.read_line(kHangDeadline))
      .at("requests")
      .get<std::vector<std::string>>();
}

}  // namespace vyx::testing
