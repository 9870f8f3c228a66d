#include "platform/gtk/package_installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vyx::platform::gtk {

namespace {

std::optional<std::string> mode_flag(std::string_view mode) {
  if (mode == "passive") return "--passive";
  if (mode == "quiet") return "--quiet";
  if (mode == "basicUi") return "--basic-ui";
  return std::nullopt;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
};

}  // namespace

std::string LinuxPackageInstaller::target() const {
  utsname name{};
  if (::uname(&name) != 0) return "linux-unknown";
  return std::string("linux-") + name.machine;
}

Status LinuxPackageInstaller::launch(int package_fd, std::string_view install_mode) {
  const auto flag = mode_flag(install_mode);
  if (!flag) return Err("unknown install mode " + std::string(install_mode));

  // The child holds the package as descriptor 3 and executes it through /proc/self/fd/3: that
  // names the open file itself, never a path someone could point elsewhere. (execveat of a
  // close-on-exec descriptor would do for a binary, but a script's interpreter must open the
  // file again, so the descriptor stays open in the installer.)
  constexpr int kPackageFd = 3;
  SpawnSetup setup;
  int rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, package_fd, kPackageFd);
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, kPackageFd + 1);
  if (rc != 0) return Err("cannot prepare the installer: " + std::string(std::strerror(rc)));

  std::string path = "/proc/self/fd/" + std::to_string(kPackageFd);
  std::string arg = *flag;
  char* argv[] = {path.data(), arg.data(), nullptr};
  pid_t pid = -1;
  // glibc reports a failed exec here, before the call returns.
  rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv, environ);
  if (rc != 0) return Err("cannot start the installer: " + std::string(std::strerror(rc)));
  return {};
}

PackageInstaller& linux_package_installer() {
  static LinuxPackageInstaller installer;
  return installer;
}

}  // namespace vyx::platform::gtk
