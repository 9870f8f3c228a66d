/*
 * Tests the file helpers under umask 0, so each mode shows exactly what a call set.
 * write_whole_file applies usual or owner-only access. read_regular_file and write_whole_file
 * refuse links, FIFOs and folders without blocking. restrict_file_to_owner narrows only regular
 * files, and create_private_dirs makes or narrows folders to 0700. Failures come back as strings
 * of OS text ending in "(os error N)".
 */
#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace vyx {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::ScopedUmask;
using testing::TempDir;
using testing::write_file;

// With umask 0 every bit that is missing was left out by the call itself.
TEST(WriteWholeFile, OwnerOnlyFilesAreNarrowedAndUsualFilesFollowTheUmask) {
  ScopedUmask mask(0);
  struct Case {
    const char* name;
    FileAccess access;
    unsigned before;  // 0: no file yet
    unsigned after;
  };
  // A usual new file gets 0666 and an existing one keeps its mode. Owner only gives a new file
  // 0600 and narrows 0644 to 0600. An existing 0400 file stays 0400, so narrowing only removes
  // bits and never adds write.
  const Case cases[] = {
      {"usual, new", FileAccess::usual, 0, 0666},
      {"usual, existing", FileAccess::usual, 0640, 0640},
      {"owner only, new", FileAccess::owner_only, 0, 0600},
      {"owner only, existing", FileAccess::owner_only, 0644, 0600},
      {"owner only, existing and narrower", FileAccess::owner_only, 0400, 0400},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "file";
    if (c.before != 0) {
      // The old content is longer than "new", so the read below shows the file was truncated, not
      // partly overwritten.
      write_file(path, "old content that is longer");
      std::filesystem::permissions(path, std::filesystem::perms(c.before));
    }
    ASSERT_TRUE(write_whole_file(path, "new", false, c.access)) << c.name;
    EXPECT_EQ(mode_of(path), c.after) << c.name;
    EXPECT_EQ(read_file(path), "new") << c.name;
  }
}

// The program's own files: a FIFO, a link or a folder in the place of one is neither read nor
// written, and nobody waits on it.
TEST(OwnFiles, OnlyARegularFileIsReadOrWritten) {
  ScopedUmask mask(0);
  TempDir dir;
  const auto file = dir / "file";
  write_file(file, "content");
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  // Reading with owner_only also narrows the file, from 0644 to 0600.
  auto read = read_regular_file(file, FileAccess::owner_only);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), "content");
  EXPECT_EQ(mode_of(file), 0600u);

  std::filesystem::create_symlink(file, dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* name;
    const char* read_error;
    const char* write_error;
  };
  // The link is never followed and both calls fail with the link error. The FIFO read answers "not
  // a regular file" at once, and the write fails because no reader is open. The folder gets its
  // own error for each call.
  const Case cases[] = {
      {"link", "Too many levels of symbolic links (os error 40)",
       "Too many levels of symbolic links (os error 40)"},
      {"fifo", "not a regular file", "No such device or address (os error 6)"},  // no reader
      {"folder", "not a regular file", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read = read_regular_file(dir / c.name);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.read_error);
    auto written = write_whole_file(dir / c.name, "new", false, FileAccess::owner_only);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.write_error);
  }
  // The file behind the link is unchanged, and the link is still a link.
  EXPECT_EQ(read_file(file), "content");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

TEST(RestrictFileToOwner, NarrowsARegularFileAndLeavesEverythingElse) {
  ScopedUmask mask(0);
  TempDir dir;
  const auto open = dir / "open";
  write_file(open, "x");
  std::filesystem::permissions(open, std::filesystem::perms(0644));
  const auto narrow = dir / "narrow";
  write_file(narrow, "x");
  std::filesystem::permissions(narrow, std::filesystem::perms(0400));
  const auto target = dir / "target";
  write_file(target, "x");
  std::filesystem::permissions(target, std::filesystem::perms(0644));
  std::filesystem::create_symlink(target, dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::permissions(dir / "folder", std::filesystem::perms(0755));

  struct Case {
    const char* name;
    std::filesystem::path checked;
    unsigned after;
  };
  // A missing path is not an error (mode_of reports 0 for it). The link, FIFO and folder all keep
  // their modes, and only the regular 0644 file is narrowed.
  const Case cases[] = {
      {"open", open, 0600},
      {"narrower", narrow, 0400},
      {"missing", dir / "missing", 0},
      {"symbolic link", target, 0644},  // what the link names stays as it was
      {"fifo", dir / "fifo", 0644},     // and the call did not wait for a writer
      {"folder", dir / "folder", 0755},
  };
  for (const auto& c : cases) {
    // The link row calls through "link" but checks the mode of the file it names.
    const auto path = c.checked == target ? dir / "link" : c.checked;
    // Every case answers success, including the non-regular ones.
    EXPECT_TRUE(restrict_file_to_owner(path)) << c.name;
    EXPECT_EQ(mode_of(c.checked), c.after) << c.name;
  }
}

TEST(CreatePrivateDirs, CreatesMissingFoldersClosedAndNarrowsAnOpenOne) {
  ScopedUmask mask(0);
  TempDir dir;
  const auto deep = dir / "share/com.vyx.wallet.desktop/logs";
  // Each missing level, down to the deepest, is created with mode 0700.
  ASSERT_TRUE(create_private_dirs(deep));
  EXPECT_EQ(mode_of(dir / "share"), 0700u);
  EXPECT_EQ(mode_of(dir / "share/com.vyx.wallet.desktop"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_TRUE(create_private_dirs(deep));  // already there: no failure

  // A folder an earlier run left readable: narrowed; what it holds and its parent stay.
  const auto open = dir / "open";
  std::filesystem::create_directory(open);
  std::filesystem::permissions(open, std::filesystem::perms(0755));
  write_file(open / "prefs.json", "{}");
  std::filesystem::permissions(open / "prefs.json", std::filesystem::perms(0644));
  // An existing 0755 folder is narrowed to 0700, while its file keeps both its mode and its
  // content.
  ASSERT_TRUE(create_private_dirs(open));
  EXPECT_EQ(mode_of(open), 0700u);
  EXPECT_EQ(mode_of(open / "prefs.json"), 0644u);
  EXPECT_EQ(read_file(open / "prefs.json"), "{}");
  // The parent created by the test is left at the mode it already had.
  EXPECT_EQ(mode_of(dir.path()), 0700u);  // mkdtemp's own mode

  write_file(dir / "file", "not a folder");
  // A path that is a regular file is refused with the not-a-directory text, and so is a path below
  // that file.
  auto refused = create_private_dirs(dir / "file");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
  EXPECT_FALSE(create_private_dirs(dir / "file/below"));
}

}  // namespace
}  // namespace vyx
