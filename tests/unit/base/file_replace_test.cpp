#include "base/file_replace.h"

#include <gtest/gtest.h>

#include "support/file_mode.h"
#include "support/temp_dir.h"
#include "support/without_file_powers.h"

namespace vyx {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Where no new file can be made beside it, a file the user may write is still saved, into
// itself; one the user may not write, or a new one, is refused with the system's reason.
TEST(ReplaceFile, InAFolderClosedToNewFilesAWritableFileIsWrittenInPlace) {
  TempDir dir;
  const auto folder = dir / "closed";
  std::filesystem::create_directory(folder);
  write_file(folder / "open.csv", "old");
  std::filesystem::permissions(folder / "open.csv", std::filesystem::perms(0666));
  write_file(folder / "shut.csv", "kept");
  std::filesystem::permissions(folder / "shut.csv", std::filesystem::perms(0444));
  std::filesystem::permissions(folder, std::filesystem::perms(0555));

  Status open_file, shut_file, new_file;
  const bool ran = testing::run_without_file_powers([&] {
    open_file = replace_file(folder / "open.csv", "new content");
    shut_file = replace_file(folder / "shut.csv", "new content");
    new_file = replace_file(folder / "new.csv", "new content");
  });
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  if (!ran) GTEST_SKIP() << "this thread cannot give up root's powers over files";

  EXPECT_TRUE(open_file) << open_file.error();
  EXPECT_EQ(read_file(folder / "open.csv"), "new content");
  ASSERT_FALSE(shut_file);
  EXPECT_EQ(shut_file.error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(folder / "shut.csv"), "kept");
  ASSERT_FALSE(new_file);
  EXPECT_EQ(new_file.error(), "Permission denied (os error 13)");
  EXPECT_FALSE(std::filesystem::exists(folder / "new.csv"));
}

}  // namespace
}  // namespace vyx
