// File modes in tests: what a path's permission bits are, and a umask for the length of a test.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace vyx::testing {

// The permission bits (07777) of the path, following symbolic links; 0 when it does not exist.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sets the process's umask and puts the previous one back at the end of the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace vyx::testing
