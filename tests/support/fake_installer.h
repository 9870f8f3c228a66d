// An installer that records what it was asked to start, for the self-update tests.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/installer.h"

namespace vyx::testing {

struct InstallerLaunch {
  std::string mode;
  std::string bytes;  // the package as it was when started, after the attempts to change it
  bool executable = false;
  // Each of these, as another process of this user (without root's powers over files) could
  // try them at the start, changed the package: a write, truncation, and a write through the
  // descriptor's /proc path.
  bool changeable = false;
  std::string where;  // what the descriptor's /proc link names: "/memfd:..." or a file
  nlink_t links = 0;  // names the file has
};

class FakeInstaller final : public platform::PackageInstaller {
 public:
  std::string target() const override;
  Status launch(int package_fd, std::string_view install_mode) override;

  void set_target(std::string target);
  // Every later launch fails with this text.
  void fail_with(std::optional<std::string> error);
  std::vector<InstallerLaunch> launches() const;

 private:
  mutable std::mutex mu_;
  std::string target_ = "linux-x86_64";
  std::optional<std::string> error_;
  std::vector<InstallerLaunch> launches_;
};

}  // namespace vyx::testing
