// A file system of a few pages for fault tests: a tmpfs mounted on a fresh folder, which only
// root may do. Filling it makes every write fail with "No space left on device".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vyx::testing {

class SmallTmpfs {
 public:
  // Not mounted when the system refuses (not root, no mount rights): skip_reason() says why.
  explicit SmallTmpfs(std::size_t bytes, bool read_only = false);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& skip_reason() const { return skip_reason_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  // Takes every free byte with a file of its own; free_space() removes that file again.
  void fill();
  void free_space();

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string skip_reason_;
};

}  // namespace vyx::testing
