// Starts, scripts and stops tests/support/fake_stream.py, the fake private stream of the exchange.
//
// The server listens on 127.0.0.1 with a port the OS chose. Each connection follows a plan (see
// the script's header); the server records what it saw: query, headers, frames received.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_util.h"
#include "support/poll.h"
#include "support/python_server.h"
#include "support/temp_dir.h"

namespace vyx::testing {

struct FakeStreamOptions {
  bool tls = false;
  // Names in the server certificate (TLS only).
  std::vector<std::string> cert_names{"localhost"};
};

class FakeStream {
 public:
  explicit FakeStream(FakeStreamOptions options = {});
  ~FakeStream();
  FakeStream(const FakeStream&) = delete;
  FakeStream& operator=(const FakeStream&) = delete;

  std::uint16_t port() const { return port_; }
  // The test CA's PEM file; empty without TLS.
  const std::string& ca_file() const { return ca_file_; }
  // "ws://" or "wss://", the host, the port and `resource`.
  std::string url(std::string_view host = "127.0.0.1",
                  std::string_view resource = "/api/v2/ranger/private/?stream=balances") const;

  // One control command, answered by the server. A failure to talk to it fails the test.
  json command(const json& cmd, std::chrono::milliseconds reply_timeout = std::chrono::seconds(30));

  // nullopt: any Cookie header is accepted; otherwise others are answered with 401.
  void expect_cookie(std::optional<std::string> cookie);
  // Plans are used one per connection, in order; then the default plan.
  void push_plan(json plan);
  void set_default_plan(json plan);
  // Runs actions on an open connection (negative index: from the end).
  bool send(int conn, json actions);

  json connections();
  // The value of a request header of connection `conn`, if it was sent.
  std::optional<std::string> header(int conn, std::string_view name);

  bool wait_connections(std::size_t count, std::chrono::milliseconds timeout = kWait);
  bool wait_open(int conn, std::chrono::milliseconds timeout = kWait);
  // Waits until connection `conn` received at least `count` frames; answers them.
  std::optional<json> wait_received(int conn, std::size_t count,
                                    std::chrono::milliseconds timeout = kWait);
  bool wait_ended(int conn, std::chrono::milliseconds timeout = kWait);

  // Closes the listening socket (open connections stay), and opens it again on the same port.
  void stop_listening();
  void start_listening();

  // Only a failing test waits this long.
  static constexpr std::chrono::milliseconds kWait = kHangDeadline;

 private:
  TempDir dir_;  // before server_: it holds the server's certificates
  bool tls_ = false;
  PythonServer server_;
  std::uint16_t port_ = 0;
  std::string ca_file_;
};

}  // namespace vyx::testing
