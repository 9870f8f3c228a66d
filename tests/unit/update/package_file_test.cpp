#include "update/package_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace vyx
