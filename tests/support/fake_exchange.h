// The fake exchange (tests/support/fake_exchange.py) as a test sees it: started on 127.0.0.1 with
// OS-chosen ports, scripted per test, and asked for every request it received.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/python_server.h"

namespace vyx::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One scripted answer.
struct FakeAnswer {
  int status = 200;
  Headers headers;   // sent as given, duplicates included
  std::string body;  // raw bytes
  std::vector<std::string> set_cookies;
  int delay_ms = 0;                      // before the response head
  int body_delay_ms = 0;                 // between the head and the body
  std::optional<std::size_t> cut_after;  // send this many body bytes, then drop the connection
  bool hang = false;                     // accept the request and never answer
  bool drop = false;                     // close the connection without an answer
  bool reset_connection = false;         // reset it (RST) without an answer
  std::optional<std::string> raw;        // these bytes in place of a response, then the end
  int close_after_ms = 0;                // close the kept-alive connection this long after
  std::optional<std::string> redirect;   // a "Location" header
  std::optional<std::string> hold;       // wait (recorded) until release(name), then answer

  static FakeAnswer json(int status, std::string body);
  static FakeAnswer text(int status, std::string body);
};

struct RecordedRequest {
  std::string method;
  std::string path;  // the full path, "/api/v2/..."
  bool has_query = false;
  std::string query;  // raw, as sent
  Headers headers;    // in order, names as sent
  std::map<std::string, std::string> cookies;
  std::string body;

  // The first header of that name (any letter case).
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

struct FakeExchangeOptions {
  // Serve HTTPS with this certificate chain and key (PEM files).
  std::optional<std::filesystem::path> cert;
  std::optional<std::filesystem::path> key;
};

class FakeExchange {
 public:
  static constexpr std::string_view kApiPrefix = "/api/v2";

  // Starts the server and waits until it listens; throws std::runtime_error when it cannot.
  explicit FakeExchange(FakeExchangeOptions options = {});
  ~FakeExchange();
  FakeExchange(const FakeExchange&) = delete;
  FakeExchange& operator=(const FakeExchange&) = delete;

  std::uint16_t port() const { return port_; }
  // A TCP port that accepts connections and never sends a byte.
  std::uint16_t silent_port() const { return silent_port_; }
  std::string origin() const;    // "http://127.0.0.1:<port>"
  std::string api_base() const;  // origin + "/api/v2"

  // Answers for requests to kApiPrefix + api_path; used in turn, the last one repeating.
  // method "*" matches any method. Unscripted requests get 404 {"errors":["fake.not_scripted"]}.
  void script(std::string_view method, std::string_view api_path, std::vector<FakeAnswer> answers);
  void script(std::string_view method, std::string_view api_path, FakeAnswer answer) {
    script(method, api_path, std::vector<FakeAnswer>{std::move(answer)});
  }

  // Every request received so far, oldest first (control requests excluded).
  std::vector<RecordedRequest> requests() const;
  // Forgets scripts, recorded requests and released holds (held requests go on), and the
  // stream's connections and plans.
  void reset();
  // Lets the requests held under `name` go on, and every later one too.
  void release(std::string_view name);

  // One control command of the private stream at /api/v2/ranger/private/ (the commands of
  // fake_stream.py: "connections", "wait_connections", "wait_ended", "push_plan", ...).
  std::string stream_command(std::string_view command_json) const;

 private:
  std::string control(std::string_view method, std::string_view path, std::string_view body) const;

  bool tls_ = false;
  PythonServer server_;
  std::uint16_t port_ = 0;
  std::uint16_t silent_port_ = 0;
};

}  // namespace vyx::testing
