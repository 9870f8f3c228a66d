#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/gtk/package_installer.h"
#include "support/poll.h"
#include "support/temp_dir.h"

namespace vyx {
namespace {

using platform::gtk::LinuxPackageInstaller;

// Waits a little for a file the started package writes.
std::string wait_for_file(const std::filesystem::path& path) {
  std::string text;
  testing::poll_until(
      [&] {
        if (std::filesystem::exists(path)) text = testing::read_file(path);
        return !text.empty() && text.back() == '\n';
      },
      std::chrono::seconds(5), std::chrono::milliseconds(10));
  return !text.empty() && text.back() == '\n' ? text : std::string();
}

std::filesystem::path write_package(const testing::TempDir& dir, const std::string& name,
                                    const std::string& body, mode_t mode) {
  const auto path = dir / name;
  testing::write_file(path, body);
  ::chmod(path.c_str(), mode);
  return path;
}

TEST(LinuxPackageInstaller, StartsThePackageDirectlyWithTheModeFlag) {
  testing::TempDir dir;
  const auto out = dir / "args.txt";
  // Arguments as the package got them, one per line, and whether stdin was empty.
  const auto package =
      write_package(dir, "package",
                    "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " + out.string() +
                        ".tmp\nif read line; then echo stdin >> " + out.string() + ".tmp; fi\nmv " +
                        out.string() + ".tmp " + out.string() + "\n",
                    0700);
  LinuxPackageInstaller installer;
  auto started = installer.launch(package, "passive");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(wait_for_file(out), "[--passive]\n");
  EXPECT_TRUE(installer.target().starts_with("linux-")) << installer.target();
}

TEST(LinuxPackageInstaller, ReportsWhatCannotBeStarted) {
  testing::TempDir dir;
  LinuxPackageInstaller installer;
  struct Case {
    const char* what;
    std::filesystem::path package;
    const char* mode;
    std::string error;
  };
  const Case cases[] = {
      {"not executable", write_package(dir, "plain", "#!/bin/sh\nexit 0\n", 0600), "passive",
       "cannot start the installer: Permission denied"},
      {"no known format", write_package(dir, "junk", std::string(64, 'x'), 0700), "passive",
       "cannot start the installer: Exec format error"},
      {"missing", dir / "missing", "passive",
       "cannot start the installer: No such file or directory"},
      {"unknown mode", write_package(dir, "ok", "#!/bin/sh\nexit 0\n", 0700), "silent",
       "unknown install mode silent"},
  };
  for (const auto& c : cases) {
    auto started = installer.launch(c.package, c.mode);
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace vyx
