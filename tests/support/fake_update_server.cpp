/*
 * Wraps the Python update server: the constructor reads its ready line for the port and CA file,
 * and each control command is one JSON line written, then one JSON reply read.
 */
#include "support/fake_update_server.h"

#include <chrono>
#include <utility>

#include "support/poll.h"

namespace vyx::testing {

FakeUpdateServer::FakeUpdateServer()
    : server_("fake update server", "fake_update_server.py", {"--tls", (dir_ / "pki").string()}) {
  const json ready = json::parse(server_.read_line(kHangDeadline));
  port_ = ready.at("port").get<std::uint16_t>();
  ca_file_ = ready.at("ca").get<std::string>();
}

FakeUpdateServer::~FakeUpdateServer() = default;

std::string FakeUpdateServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

json FakeUpdateServer::command(const json& cmd) {
  const std::string line = cmd.dump();
  server_.write_line(line);
  json answer = json::parse(server_.read_line(kHangDeadline));
  // A reply without "ok": true fails the test through the server wrapper.
  if (!answer.value("ok", false)) server_.fail("command refused: " + line);
  return answer;
}

void FakeUpdateServer::route(std::string_view path, json answers) {
  // A single answer becomes a one-element array, so route(path, a) equals route(path, [a]).
  if (!answers.is_array()) answers = json::array({std::move(answers)});
  command({{"cmd", "route"}, {"path", std::string(path)}, {"answers", std::move(answers)}});
}

json FakeUpdateServer::requests() {
  return command({{"cmd", "requests"}}).at("requests");
}

json manifest_answer(const json& manifest, int status) {
  // Headers are a list of name-value pairs, and the body is the manifest serialized as text.
  return {{"status", status},
          {"headers", json::array({json::array({"Content-Type", "application/json"})})},
          {"body", manifest.dump()}};
}

}  // namespace vyx::testing
