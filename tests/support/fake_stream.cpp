#include "support/fake_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vyx::testing {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("fake stream: " + what);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write to the server");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

FakeStream::FakeStream(FakeStreamOptions options) : tls_(options.tls) {
  // A server that died must fail the test, not kill it.
  ::signal(SIGPIPE, SIG_IGN);

  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");

  std::vector<std::string> args{"/usr/bin/python3", VYX_TEST_SUPPORT_DIR "/fake_stream.py"};
  if (tls_) {
    args.push_back("--tls");
    args.push_back((dir_ / "pki").string());
    for (const auto& name : options.cert_names) {
      args.push_back("--cert-name");
      args.push_back(name);
    }
  }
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
  if (ready.at("ca").is_string()) ca_file_ = ready.at("ca").get<std::string>();
}

FakeStream::~FakeStream() {
  if (to_server_ >= 0) ::close(to_server_);  // the server ends when its input closes
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (from_server_ >= 0) ::close(from_server_);
}

std::string FakeStream::url(std::string_view host, std::string_view resource) const {
  return std::string(tls_ ? "wss://" : "ws://") + std::string(host) + ":" + std::to_string(port_) +
         std::string(resource);
}

std::string FakeStream::read_line(std::chrono::milliseconds timeout) {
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
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(from_server_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("the server ended");
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

json FakeStream::command(const json& cmd, std::chrono::milliseconds reply_timeout) {
  write_all(to_server_, cmd.dump() + "\n");
  return json::parse(read_line(reply_timeout));
}

void FakeStream::expect_cookie(std::optional<std::string> cookie) {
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
  const int index = conn < 0 ? conn + n : conn;
  if (index < 0 || index >= n) return std::nullopt;
  for (const auto& pair : all[static_cast<std::size_t>(index)].at("headers")) {
    const auto key = pair.at(0).get<std::string>();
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
