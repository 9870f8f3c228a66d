/*
 * Stands in for the package installer: each launch inspects the package descriptor and records its
 * mode, contents, execute bit, whether an unprivileged process could change it, its /proc link and
 * its link count. A set error makes launches fail after that inspection, and failed launches are
 * not recorded.
 */
#include "support/fake_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/unique_fd.h"
#include "support/without_file_powers.h"

namespace vyx::testing {

namespace {

// pread from offset 0 reads the whole file without moving the descriptor's shared offset; it stops
// at end of file or on an error.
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
bool try_to_change(int fd) {
  bool changed = false;
  const bool ran = run_without_file_powers([&] {
    // Each attempt is ORed in, so one success is enough to report the file changeable.
    changed = ::pwrite(fd, "X", 1, 0) == 1 || changed;
    changed = ::ftruncate(fd, 1) == 0 || changed;
    // Reopening through /proc gives a new writable open, which can work even when the given
    // descriptor is read-only.
    UniqueFd again(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC));
    changed = (again && ::pwrite(again.get(), "Y", 1, 1) == 1) || changed;
  });
  // Powers that cannot be given up would make the attempts prove nothing.
  return changed || !ran;
}

// Empty when the link cannot be read.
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
  // Zeroed, so a failed fstat gives executable false and links 0.
  struct stat st {};
  const bool executable = ::fstat(package_fd, &st) == 0 && (st.st_mode & S_IXUSR) != 0;
  // Runs before read_all, so the recorded bytes show any change that got through.
  const bool changeable = try_to_change(package_fd);
  InstallerLaunch launch{std::string(install_mode), read_all(package_fd), executable, changeable,
                         link_of(package_fd),       st.st_nlink};
  std::lock_guard lock(mu_);
  // Checked after the probing, so even a failing launch has its package tested.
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
