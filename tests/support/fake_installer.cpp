#include "support/fake_installer.h"

#include <unistd.h>

#include "support/temp_dir.h"

namespace vyx::testing {

std::string FakeInstaller::target() const {
  std::lock_guard lock(mu_);
  return target_;
}

Status FakeInstaller::launch(const std::filesystem::path& package, std::string_view install_mode) {
  InstallerLaunch launch{package, std::string(install_mode), read_file(package),
                         ::access(package.c_str(), X_OK) == 0};
  std::lock_guard lock(mu_);
  if (error_) return Err(*error_);
  launches_.push_back(std::move(launch));
  return {};
}

void FakeInstaller::set_target(std::string target) {
  std::lock_guard lock(mu_);
  target_ = std::move(target);
}

void FakeInstaller::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

std::vector<InstallerLaunch> FakeInstaller::launches() const {
  std::lock_guard lock(mu_);
  return launches_;
}

}  // namespace vyx::testing
