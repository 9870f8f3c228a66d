#include "update/package_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <optional>

#include "support/refuse_memfd.h"
#include "support/temp_dir.h"

namespace vyx {
namespace {

using update::PackageFile;

std::optional<PackageFile> make(const testing::TempDir& dir, update::MemfdCreate memfd) {
  auto made = PackageFile::create(dir / "data", memfd);
  EXPECT_TRUE(made) << made.error();
  if (!made) return std::nullopt;
  return std::move(made).value();
}

// The fallback file's process is hidden while any such file is open (two installations may
// overlap), and as it was again once the last one is closed; a memfd needs none of it.
TEST(PackageFile, TheProcessIsNotDumpableWhileAFallbackFileIsOpen) {
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE), 1);
  testing::TempDir dir;
  auto memfd = make(dir, &::memfd_create);
  ASSERT_TRUE(memfd && memfd->in_memory());
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1);

  auto first = make(dir, &testing::refuse_memfd);
  ASSERT_TRUE(first && !first->in_memory());
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0);
  auto second = make(dir, &testing::refuse_memfd);
  ASSERT_TRUE(second);
  first.reset();
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0) << "the second file is still open";
  PackageFile moved = std::move(*second);
  second.reset();
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0) << "moved, still open";
  moved = std::move(*memfd);  // closes the file
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1);
}

// Read-only before the check, executable without write after it.
TEST(PackageFile, TheFallbackFileLosesItsWriteBitBeforeTheCheck) {
  testing::TempDir dir;
  auto file = make(dir, &testing::refuse_memfd);
  ASSERT_TRUE(file);
  ASSERT_EQ(::write(file->fd(), "pkg", 3), 3);
  ASSERT_TRUE(file->seal());
  struct stat st {};
  ASSERT_EQ(::fstat(file->fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0400u);
  EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
  ASSERT_TRUE(file->mark_executable());
  ASSERT_EQ(::fstat(file->fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0500u);
}

// The file system check, as it answers on a FUSE mount.
int fuse_fstatfs(int fd, struct statfs* out) {
  if (::fstatfs(fd, out) != 0) return -1;
  out->f_type = FUSE_SUPER_MAGIC;
  return 0;
}

// Bytes served by a process (FUSE) or another machine could differ between the check and the
// start: the fallback refuses such a folder, and a link to one, before it makes anything.
TEST(PackageFile, TheFallbackRefusesAFolderTheKernelDoesNotHold) {
  testing::TempDir dir;
  const auto real = dir / "real";
  std::filesystem::create_directory(real);
  std::filesystem::create_directory_symlink(real, dir / "link");
  struct Case {
    const char* name;
    std::filesystem::path folder;
    update::FsStat fs_stat;
    std::string error;
  };
  const Case cases[] = {
      {"FUSE", dir / "data", &fuse_fstatfs,
       "cannot create the package file: the data folder " + (dir / "data").string() +
           " is on a file system that the kernel does not hold itself (type 0x65735546)"},
      {"a symbolic link", dir / "link", &::fstatfs,
       "cannot create the package file: the data folder " + (dir / "link").string() +
           " is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = PackageFile::create(c.folder, &testing::refuse_memfd, c.fs_stat);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.error);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1);
  }
  // A memfd needs no folder at all.
  auto memfd = PackageFile::create(dir / "data", &::memfd_create, &fuse_fstatfs);
  ASSERT_TRUE(memfd) << memfd.error();
  EXPECT_TRUE(memfd->in_memory());
}

}  // namespace
}  // namespace vyx
