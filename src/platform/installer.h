// Starts a downloaded update package that has already passed its signature check.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vyx::platform {

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // This system's key among the packages of an update manifest ("platforms").
  virtual std::string target() const = 0;
  // Starts the package at `package` (a private file) in the install mode, without waiting for
  // it; the program ends afterwards. Answers an error text when it could not be started.
  virtual Status launch(const std::filesystem::path& package, std::string_view install_mode) = 0;
};

// No installer on this platform: every launch fails.
class UnavailableInstaller final : public PackageInstaller {
 public:
  std::string target() const override { return "unsupported"; }
  Status launch(const std::filesystem::path&, std::string_view) override {
    return Err("no installer on this platform");
  }
};

}  // namespace vyx::platform
