/*
 * Starts a Python script as a child process with its stdin and stdout on pipes, and exchanges
 * newline-ended text lines with it. The constructor spawns the child and keeps the parent's ends
 * of the pipes. write_line and read_line then use those ends. stop runs from the destructor or
 * after a failed spawn: it closes the child's input, reaps the child and closes the output pipe.
 * read_line keeps any bytes read past a newline in pending_ for its next call, and every failure
 * is thrown by fail as std::runtime_error prefixed with the server's name.
 */
#include "support/python_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace vyx::testing {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

PythonServer::PythonServer(std::string name, std::string_view script, std::vector<std::string> args)
    : name_(std::move(name)) {
  // A server that died must fail the test, not kill it.
  ::signal(SIGPIPE, SIG_IGN);

  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; only the dup2 copies on its stdin
  // and stdout survive the exec, so closing to_server_ really ends the child's input.
  if (::pipe2(in, O_CLOEXEC) != 0) fail("pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    fail("pipe");
  }

  std::string path = VYX_TEST_SUPPORT_DIR "/";
  path += script;
  args.insert(args.begin(), {kPython, std::move(path)});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = ::posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_server_ = in[1];
  from_server_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    // stop closes the parent's pipe ends; with pid_ already -1 it waits for no child.
    stop();
    fail("cannot start " + std::string(kPython));
  }
}

PythonServer::~PythonServer() {
  stop();
}

void PythonServer::stop() {
  if (to_server_ >= 0) ::close(to_server_);  // the server ends when its input closes
  to_server_ = -1;
  if (pid_ > 0) {
    int status = 0;
    // Gives the child up to 300 checks 10 ms apart, about three seconds, to exit after its input
    // closes, then kills and reaps it.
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
      pid_ = -1;
    }
  }
  if (from_server_ >= 0) ::close(from_server_);
  from_server_ = -1;
}

void PythonServer::fail(const std::string& what) const {
  throw std::runtime_error(name_ + ": " + what);
}

void PythonServer::write_line(std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(to_server_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write to the server");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string PythonServer::read_line(std::chrono::milliseconds timeout) {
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
    // A poll time-out loops back to the deadline check, which then throws.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;  // EINTR or time-out
    char buf[4096];
    const ssize_t n = ::read(from_server_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("the server ended");
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace vyx::testing
