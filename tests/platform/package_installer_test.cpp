/*
 * Checks that LinuxPackageInstaller::launch runs the file behind a descriptor, turns the install
 * mode into a flag such as --passive, and reports each kind of failure with a fixed text. Every
 * package is a shell script from script() that records a word, its arguments and whether its
 * standard input held a line. wait_for_file polls for that record. Packages come either from
 * update::PackageFile, written, sealed and marked executable, or from a plain file that
 * open_package opens read-only.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/unique_fd.h"
#include "platform/gtk/package_installer.h"
#include "support/poll.h"
#include "support/refuse_memfd.h"
#include "support/temp_dir.h"
#include "update/package_file.h"

namespace vyx {
namespace {

using platform::gtk::LinuxPackageInstaller;
using testing::refuse_memfd;

// Waits for a file the started package writes.
std::string wait_for_file(const std::filesystem::path& path) {
  // The text counts only once it ends in a newline, so a read that catches the file while it is
  // still being written is retried until the deadline.
  std::string text;
  testing::poll_until(
      [&] {
        if (std::filesystem::exists(path)) text = testing::read_file(path);
        return !text.empty() && text.back() == '\n';
      },
      testing::kHangDeadline, std::chrono::milliseconds(10));
  // On timeout this answers an empty string, so the caller's EXPECT_EQ fails and shows an empty
  // text rather than a partial one.
  return !text.empty() && text.back() == '\n' ? text : std::string();
}

// The mode decides the case: 0700 makes a file that can start, while 0600 gives the "Permission
// denied" case below.
std::filesystem::path write_package(const testing::TempDir& dir, const std::string& name,
                                    const std::string& body, mode_t mode) {
  const auto path = dir / name;
  testing::write_file(path, body);
  ::chmod(path.c_str(), mode);
  return path;
}

UniqueFd open_package(const std::filesystem::path& path) {
  // A read-only descriptor is enough for launch, as the passing tests show. On failure the
  // UniqueFd holds no descriptor, which the callers check with ASSERT_TRUE.
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// A script that writes `text` and its arguments, one per line, to `out`, then whether its
// standard input had anything.
std::string script(const std::filesystem::path& out, const std::string& text) {
  // The script writes to out.tmp and only then renames it to out, so out appears whole. For
  // example, launched with "passive" it leaves "package\n[--passive]\n", and a "stdin" line is
  // added only if a line could be read from its input.
  const std::string tmp = out.string() + ".tmp";
  return "#!/bin/sh\necho " + text + " > " + tmp + "\nfor a in \"$@\"; do echo \"[$a]\"; done >> " +
         tmp + "\nif read line; then echo stdin >> " + tmp + "; fi\nmv " + tmp + " " +
         out.string() + "\n";
}

TEST(LinuxPackageInstaller, StartsTheFixedPackageDirectlyWithTheModeFlag) {
  struct Case {
    const char* what;
    update::MemfdCreate memfd;
  };
  // Runs once with the real memfd_create and once with refuse_memfd, so both the in-memory file
  // and the fallback file under dir/"data" are started.
  const Case cases[] = {{"a memfd", &::memfd_create}, {"refused memfds", &refuse_memfd}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const auto out = dir / "args.txt";
    // The package as the updater holds it: an anonymous file, sealed (or read-only) and marked.
    auto package = update::PackageFile::create(dir / "data", c.memfd);
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(package->in_memory(), c.memfd == &::memfd_create);
    const std::string body = script(out, "package");
    // The body is written through the package's own descriptor before seal and mark_executable,
    // which is the order the updater follows.
    ASSERT_EQ(::write(package->fd(), body.data(), body.size()), static_cast<ssize_t>(body.size()));
    ASSERT_TRUE(package->seal());
    ASSERT_TRUE(package->mark_executable());

    LinuxPackageInstaller installer;
    auto started = installer.launch(package->fd(), "passive");
    ASSERT_TRUE(started) << started.error();
    // Exactly one argument and no "stdin" line: the mode reaches the package only as --passive,
    // and its standard input gives it nothing to read.
    EXPECT_EQ(wait_for_file(out), "package\n[--passive]\n");
    EXPECT_TRUE(installer.target().starts_with("linux-")) << installer.target();
  }
}

TEST(LinuxPackageInstaller, StartsTheFileOfTheDescriptorWhateverThePathNamesByThen) {
  testing::TempDir dir;
  const auto out = dir / "args.txt";
  const auto path = write_package(dir, "package", script(out, "verified"), 0700);
  UniqueFd fd = open_package(path);
  ASSERT_TRUE(fd);
  // Another file renamed onto the path after the check.
  const auto other = write_package(dir, "other", script(out, "swapped"), 0700);
  // The descriptor was opened before the rename, so launch must run the "verified" file it still
  // points to and not the "swapped" file now at the path.
  std::filesystem::rename(other, path);

  LinuxPackageInstaller installer;
  auto started = installer.launch(fd.get(), "passive");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(wait_for_file(out), "verified\n[--passive]\n");
}

TEST(LinuxPackageInstaller, ReportsWhatCannotBeStarted) {
  testing::TempDir dir;
  LinuxPackageInstaller installer;
  struct Case {
    const char* what;
    UniqueFd package;
    const char* mode;
    std::string error;
  };
  // The four cases cover a missing execute bit, bytes with no shebang or known binary header, an
  // empty UniqueFd, and a mode name launch does not know.
  Case cases[] = {
      {"not executable", open_package(write_package(dir, "plain", "#!/bin/sh\nexit 0\n", 0600)),
       "passive", "cannot start the installer: Permission denied"},
      {"no known format", open_package(write_package(dir, "junk", std::string(64, 'x'), 0700)),
       "passive", "cannot start the installer: Exec format error"},
      {"no descriptor", UniqueFd(), "passive", "cannot prepare the installer: Bad file descriptor"},
      {"unknown mode", open_package(write_package(dir, "ok", "#!/bin/sh\nexit 0\n", 0700)),
       "silent", "unknown install mode silent"},
  };
  // One installer serves all cases, so a failed launch must leave it usable for the next one.
  for (const auto& c : cases) {
    auto started = installer.launch(c.package.get(), c.mode);
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace vyx
