// Single instance without a D-Bus session bus: a lock file and a local socket in the runtime
// folder. The first launch holds the lock and serves the socket; a later launch finds the lock
// taken, hands its working folder and arguments over the socket and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace vyx::platform::gtk {

// What a later launch hands to the running one.
struct Handover {
  std::vector<std::string> args;  // the program path first
  std::string cwd;

  bool operator==(const Handover&) const = default;
};

std::string encode_handover(const Handover& handover);
// Nothing for bytes that are not one whole, well-formed hand-over.
std::optional<Handover> decode_handover(std::string_view bytes);

// The running instance's side: holds the lock and answers hand-overs on a thread of its own.
class InstanceServer {
 public:
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

 private:
  friend struct InstanceClaim;
  InstanceServer() = default;
  void serve();

  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  UniqueFd wake_fd_;
  std::filesystem::path socket_path_;
  std::function<void(Handover)> on_handover_;
  std::thread thread_;
};

struct InstanceClaim {
  // This launch is the one instance: the server lives as long as the claim.
  std::unique_ptr<InstanceServer> server;
  // Otherwise this launch was handed over to the running instance and should end.
  bool handed_over() const { return server == nullptr; }

  // Takes the lock `<name>.lock` in `dir`, or hands `self` over through `<name>.sock` to the
  // process that holds it. `on_handover` runs on the server's thread for every later launch.
  static Result<InstanceClaim> claim(const std::filesystem::path& dir, std::string_view name,
                                     const Handover& self,
                                     std::function<void(Handover)> on_handover);
};

}  // namespace vyx::platform::gtk
