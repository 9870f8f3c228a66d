// Starts, scripts and stops tests/support/fake_update_server.py: manifests and packages over
// HTTPS on 127.0.0.1 (port chosen by the OS), with a certificate from a test CA.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_util.h"
#include "support/python_server.h"
#include "support/temp_dir.h"

namespace vyx::testing {

class FakeUpdateServer {
 public:
  FakeUpdateServer();
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  // "https://127.0.0.1:<port>" + path.
  std::string url(std::string_view path) const;
  // The test CA's PEM file.
  const std::string& ca_file() const { return ca_file_; }

  // Answers for `path`, used in turn, the last repeating (see the script's header).
  void route(std::string_view path, json answers);
  // Every request so far: [{"path", "headers"}].
  json requests();

 private:
  json command(const json& cmd);

  TempDir dir_;  // before server_: it holds the server's certificates
  PythonServer server_;
  std::uint16_t port_ = 0;
  std::string ca_file_;
};

// An answer with a JSON body.
json manifest_answer(const json& manifest, int status = 200);

}  // namespace vyx::testing
