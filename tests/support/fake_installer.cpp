#include "support/fake_installer.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "base/unique_fd.h"

namespace vyx::testing {

namespace {

std::string read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return bytes;
}

// Tries what another process of this user could do to the file; true when anything got through.
// On a thread of its own that has given up root's powers over files: a user has none, and the
// tests may run as root.
bool try_to_change(int fd) {
  bool changed = false;
  std::thread attempt([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, caps) == 0) {
      for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        caps[cap / 32].effective &= ~(1U << (cap % 32));
      }
      // Powers that cannot be given up would make the attempts prove nothing.
      if (::syscall(SYS_capset, &header, caps) != 0) changed = true;
    }
    changed = ::pwrite(fd, "X", 1, 0) == 1 || changed;
    changed = ::ftruncate(fd, 1) == 0 || changed;
    UniqueFd again(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC));
    changed = (again && ::pwrite(again.get(), "Y", 1, 1) == 1) || changed;
  });
  attempt.join();
  return changed;
}

std::string link_of(int fd) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? std::string() : target.string();
}

}  // namespace

std::string FakeInstaller::target() const {
  std::lock_guard lock(mu_);
  return target_;
}

Status FakeInstaller::launch(int package_fd, std::string_view install_mode) {
  struct stat st {};
  const bool executable = ::fstat(package_fd, &st) == 0 && (st.st_mode & S_IXUSR) != 0;
  const bool changeable = try_to_change(package_fd);
  InstallerLaunch launch{std::string(install_mode), read_all(package_fd), executable, changeable,
                         link_of(package_fd),       st.st_nlink};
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
