// The Linux installer step of self-update: the verified package is an executable that installs
// the new version. It is started directly (no shell) from its descriptor as
//   /proc/self/fd/3 --passive  (install mode "passive"; "quiet" and "basicUi" give "--quiet"
//                               and "--basic-ui")
// with the package as its descriptor 3, in a session of its own, with standard input from
// /dev/null and no other inherited files, so it outlives the program, which ends right after.
#pragma once

#include "platform/installer.h"

namespace vyx::platform::gtk {

class LinuxPackageInstaller final : public PackageInstaller {
 public:
  // "linux-" and the machine name of uname(2): "linux-x86_64", "linux-aarch64", ...
  std::string target() const override;
  Status launch(int package_fd, std::string_view install_mode) override;
};

// The one installer of the process.
PackageInstaller& linux_package_installer();

}  // namespace vyx::platform::gtk
