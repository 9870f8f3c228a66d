// Starts a downloaded update package that has already passed its signature check.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vyx::platform {

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // This system's key among the packages of an update manifest ("platforms").
  virtual std::string target() const = 0;
  // Starts the package open at `package_fd` (a sealed file that nobody can change any more)
  // in the install mode, without waiting for it: exactly the file of that descriptor runs,
  // whatever a path names by then. The program ends afterwards. Answers an error text when it
  // could not be started; the descriptor stays the caller's.
  virtual Status launch(int package_fd, std::string_view install_mode) = 0;
};

// No installer on this platform: every launch fails.
class UnavailableInstaller final : public PackageInstaller {
 public:
  std::string target() const override { return "unsupported"; }
  Status launch(int, std::string_view) override { return Err("no installer on this platform"); }
};

}  // namespace vyx::platform
