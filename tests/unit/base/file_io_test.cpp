#include "base/file_io.h"

#include <gtest/gtest.h>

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
      write_file(path, "old content that is longer");
      std::filesystem::permissions(path, std::filesystem::perms(c.before));
    }
    ASSERT_TRUE(write_whole_file(path, "new", false, c.access)) << c.name;
    EXPECT_EQ(mode_of(path), c.after) << c.name;
    EXPECT_EQ(read_file(path), "new") << c.name;
  }
}

TEST(CreatePrivateDirs, CreatesMissingFoldersClosedAndNarrowsAnOpenOne) {
  ScopedUmask mask(0);
  TempDir dir;
  const auto deep = dir / "share/com.vyx.wallet.desktop/logs";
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
  ASSERT_TRUE(create_private_dirs(open));
  EXPECT_EQ(mode_of(open), 0700u);
  EXPECT_EQ(mode_of(open / "prefs.json"), 0644u);
  EXPECT_EQ(read_file(open / "prefs.json"), "{}");
  EXPECT_EQ(mode_of(dir.path()), 0700u);  // mkdtemp's own mode

  write_file(dir / "file", "not a folder");
  auto refused = create_private_dirs(dir / "file");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
  EXPECT_FALSE(create_private_dirs(dir / "file/below"));
}

}  // namespace
}  // namespace vyx
