/*
 * Starts the Python fake WebSocket stream server and drives it over a line protocol: each command
 * writes one JSON line and reads one JSON reply. The ready line gives the port and, under TLS, a
 * CA file. The wait commands let the server do the waiting, and the client reads the reply with
 * ten seconds more than the timeout.
 */
#include "support/fake_stream.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "support/poll.h"

namespace vyx::testing {
namespace {

std::vector<std::string> server_args(const FakeStreamOptions& options, const TempDir& dir) {
  std::vector<std::string> args;
  // Under TLS the server gets a "pki" directory inside the temp dir, and one --cert-name per name.
  if (options.tls) {
    args.push_back("--tls");
    args.push_back((dir / "pki").string());
    for (const auto& name : options.cert_names) {
      args.push_back("--cert-name");
      args.push_back(name);
    }
  }
  return args;
}

}  // namespace

FakeStream::FakeStream(FakeStreamOptions options)
    : tls_(options.tls), server_("fake stream", "fake_stream.py", server_args(options, dir_)) {
  const json ready = json::parse(server_.read_line(kHangDeadline));
  port_ = ready.at("port").get<std::uint16_t>();
  // "ca" is read only when it is a string, so other values leave ca_file_ unset.
  if (ready.at("ca").is_string()) ca_file_ = ready.at("ca").get<std::string>();
}

FakeStream::~FakeStream() = default;

std::string FakeStream::url(std::string_view host, std::string_view resource) const {
  return std::string(tls_ ? "wss://" : "ws://") + std::string(host) + ":" + std::to_string(port_) +
         std::string(resource);
}

json FakeStream::command(const json& cmd, std::chrono::milliseconds reply_timeout) {
  server_.write_line(cmd.dump());
  return json::parse(server_.read_line(reply_timeout));
}

void FakeStream::expect_cookie(std::optional<std::string> cookie) {
  // A null cookie is sent as JSON null.
  command({{"cmd", "set_cookie"}, {"cookie", cookie ? json(*cookie) : json(nullptr)}});
}

void FakeStream::push_plan(json plan) {
  command({{"cmd", "push_plan"}, {"plan", std::move(plan)}});
}

void FakeStream::set_default_plan(json plan) {
  command({{"cmd", "set_default_plan"}, {"plan", std::move(plan)}});
}

bool FakeStream::send(int conn, json actions) {
  return command({{"cmd", "send"}, {"conn", conn}, {"actions", std::move(actions)}})
      .value("ok", false);
}

json FakeStream::connections() {
  return command({{"cmd", "connections"}}).at("connections");
}

std::optional<std::string> FakeStream::header(int conn, std::string_view name) {
  const json all = connections();
  const auto n = static_cast<int>(all.size());
  // A negative conn counts from the end: with 3 connections, -1 means index 2.
  const int index = conn < 0 ? conn + n : conn;
  // An index out of range gives no header rather than throwing.
  if (index < 0 || index >= n) return std::nullopt;
  for (const auto& pair : all[static_cast<std::size_t>(index)].at("headers")) {
    const auto key = pair.at(0).get<std::string>();
    // Header names compare case-insensitively.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return pair.at(1).get<std::string>();
    }
  }
  return std::nullopt;
}

bool FakeStream::wait_connections(std::size_t count, std::chrono::milliseconds timeout) {
  return command({{"cmd", "wait_connections"}, {"count", count}, {"timeout_ms", timeout.count()}},
                 timeout + std::chrono::seconds(10))
      .value("ok", false);
}

bool FakeStream::wait_open(int conn, std::chrono::milliseconds timeout) {
  return command({{"cmd", "wait_open"}, {"conn", conn}, {"timeout_ms", timeout.count()}},
                 timeout + std::chrono::seconds(10))
      .value("ok", false);
}

std::optional<json> FakeStream::wait_received(int conn, std::size_t count,
                                              std::chrono::milliseconds timeout) {
  json answer = command(
      {{"cmd", "wait_received"}, {"conn", conn}, {"count", count}, {"timeout_ms", timeout.count()}},
      timeout + std::chrono::seconds(10));
  // Received messages are returned only when the server reports ok.
  if (!answer.value("ok", false)) return std::nullopt;
  return answer.at("received");
}

bool FakeStream::wait_ended(int conn, std::chrono::milliseconds timeout) {
  return command({{"cmd", "wait_ended"}, {"conn", conn}, {"timeout_ms", timeout.count()}},
                 timeout + std::chrono::seconds(10))
      .value("ok", false);
}

void FakeStream::stop_listening() {
  command({{"cmd", "stop_listening"}});
}

void FakeStream::start_listening() {
  command({{"cmd", "start_listening"}});
}

}  // namespace vyx::testing
