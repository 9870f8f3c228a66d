/*
 * Works out the program's per-user folders on Linux from environment values. data_dir_from picks a
 * base and joins the identifier, data_dir and log_dir feed it the live environment, and
 * runtime_dir prefers XDG_RUNTIME_DIR or else creates and checks a folder of its own under the
 * temp folder.
 */
#include "platform/gtk/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace vyx::platform::gtk {

namespace {

// Only a non-null value that starts with '/' counts, so an empty or relative value is treated as
// unset.
bool absolute(const char* value) {
  return value != nullptr && value[0] == '/';
}

}  // namespace

Result<std::filesystem::path> data_dir_from(std::string_view identifier, const char* xdg_data_home,
                                            const char* home) {
  std::filesystem::path base;
  if (absolute(xdg_data_home)) {
    base = xdg_data_home;
  } else if (absolute(home)) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return Err("data folder: neither XDG_DATA_HOME nor HOME names an absolute folder");
  }
  // For example, with XDG_DATA_HOME unset, HOME "/home/a" and identifier "app", the result is
  // "/home/a/.local/share/app".
  return base / std::string(identifier);
}

Result<std::filesystem::path> data_dir(std::string_view identifier) {
  return data_dir_from(identifier, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

Result<std::filesystem::path> log_dir(std::string_view identifier) {
  auto data = data_dir(identifier);
  if (!data) return data;
  return data.value() / "logs";
}

Result<std::filesystem::path> runtime_dir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (absolute(xdg)) return std::filesystem::path(xdg);

  // The temp folder is shared by every user: use a private folder and make sure it is ours.
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  dir /= "vyx-wallet-desktop-" + std::to_string(::getuid());
  // A folder that already exists is accepted here; the checks below decide whether it is really
  // ours.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Err("runtime folder: cannot create " + dir.string());
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link left at this name fails the directory test
  // instead of leading elsewhere.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    return Err("runtime folder: " + dir.string() + " is not a private folder of this user");
  }
  return dir;
}

}  // namespace vyx::platform::gtk
