#include "support/fake_update_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace vyx::testing {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("fake update server: " + what);
}

}  // namespace

FakeUpdateServer::FakeUpdateServer() {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  std::vector<std::string> args{"/usr/bin/python3", VYX_TEST_SUPPORT_DIR "/fake_update_server.py",
                                "--tls", (dir_ / "pki").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_server_ = in[1];
  from_server_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    fail("cannot start /usr/bin/python3");
  }
  const json ready = json::parse(read_line(std::chrono::seconds(30)));
  port_ = ready.at("port").get<std::uint16_t>();
  ca_file_ = ready.at("ca").get<std::string>();
}

FakeUpdateServer::~FakeUpdateServer() {
  if (to_server_ >= 0) ::close(to_server_);  // the server ends when its input closes
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 300 && pid_ > 0; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
      if (pid_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (from_server_ >= 0) ::close(from_server_);
}

std::string FakeUpdateServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string FakeUpdateServer::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail("no answer in time");
    pollfd p{from_server_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(from_server_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("the server ended");
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

json FakeUpdateServer::command(const json& cmd) {
  std::string line = cmd.dump() + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(to_server_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write to the server");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  json answer = json::parse(read_line(std::chrono::seconds(30)));
  if (!answer.value("ok", false)) fail("command refused: " + line);
  return answer;
}

void FakeUpdateServer::route(std::string_view path, json answers) {
  if (!answers.is_array()) answers = json::array({std::move(answers)});
  command({{"cmd", "route"}, {"path", std::string(path)}, {"answers", std::move(answers)}});
}

json FakeUpdateServer::requests() {
  return command({{"cmd", "requests"}}).at("requests");
}

json manifest_answer(const json& manifest, int status) {
  return {{"status", status},
          {"headers", json::array({json::array({"Content-Type", "application/json"})})},
          {"body", manifest.dump()}};
}

}  // namespace vyx::testing
