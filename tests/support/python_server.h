// A test server written in Python: /usr/bin/python3 <script> <args...>, spoken to one line at a
// time over its stdin and stdout. Closing its stdin tells it to end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vyx::testing {

class PythonServer {
 public:
  // `name` starts every error message; `script` is a file name in tests/support.
  PythonServer(std::string name, std::string_view script, std::vector<std::string> args);
  ~PythonServer();
  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;

  // Both throw std::runtime_error when the server is gone or silent past `timeout`.
  void write_line(std::string_view line);
  std::string read_line(std::chrono::milliseconds timeout);

  // Throws std::runtime_error("<name>: <what>").
  [[noreturn]] void fail(const std::string& what) const;

 private:
  void stop();

  std::string name_;
  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string pending_;
};

}  // namespace vyx::testing
