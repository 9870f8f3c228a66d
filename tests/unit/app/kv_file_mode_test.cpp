// The store file holds the pages' preferences and caches: only its owner may read it.
#include <gtest/gtest.h>

#include "app/kv.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace vyx {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::write_file;

TEST(KvSave, TheStoreFileIsTheOwnersAloneAlsoAfterAnEarlierOpenOne) {
  testing::ScopedUmask mask(0);
  testing::TempDir dir;
  KvStore store;
  store.path = dir / "prefs.json";
  store.entries = {{"k", "v"}};
  // What an earlier version left: both the store and a temporary file readable by everyone.
  for (const char* name : {"prefs.json", "prefs.json.tmp"}) {
    write_file(dir / name, "{}");
    std::filesystem::permissions(dir / name, std::filesystem::perms(0644));
  }
  ASSERT_TRUE(save_prefs(store));
  EXPECT_EQ(mode_of(store.path), 0600u);
  EXPECT_EQ(read_file(store.path), "{\n  \"k\": \"v\"\n}");

  std::filesystem::remove(store.path);
  ASSERT_TRUE(save_prefs(store));
  EXPECT_EQ(mode_of(store.path), 0600u);

  // A missing folder is the program's own too: made private, with its missing parent.
  store.path = dir / "gone/data/prefs.json";
  ASSERT_TRUE(save_prefs(store));
  EXPECT_EQ(mode_of(dir / "gone"), 0700u);
  EXPECT_EQ(mode_of(dir / "gone/data"), 0700u);
  EXPECT_EQ(mode_of(store.path), 0600u);
}

TEST(KvLoad, AnEarlierOpenStoreFileIsNarrowedWhenLoaded) {
  testing::ScopedUmask mask(0);
  testing::TempDir dir;
  const auto path = dir / "prefs.json";
  write_file(path, R"({"language": "tr-TR"})");
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  EXPECT_EQ(load_prefs(path), (KvMap{{"language", "tr-TR"}}));
  EXPECT_EQ(mode_of(path), 0600u);
}

}  // namespace
}  // namespace vyx
