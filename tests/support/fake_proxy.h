// Starts tests/support/fake_proxy.py: a plain-HTTP proxy on 127.0.0.1 (a port the OS chose)
// that answers every request itself, with its name and the request target, and records the
// request lines it received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/python_server.h"

namespace vyx::testing {

class FakeProxy {
 public:
  explicit FakeProxy(std::string name);

  // "http://127.0.0.1:<port>", the form the proxy variables take.
  std::string url() const;
  // Request lines as received ("GET http://... HTTP/1.1"), oldest first.
  std::vector<std::string> requests();

 private:
  PythonServer server_;
  std::uint16_t port_ = 0;
};

}  // namespace vyx::testing
