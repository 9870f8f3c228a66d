/*
 * Checks how data_dir_from builds the application's data folder from an XDG data variable and a
 * home folder.
 */
#include "platform/gtk/paths.h"

#include <gtest/gtest.h>

namespace vyx::platform::gtk {
namespace {

TEST(Paths, DataFolderFollowsXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;  // null: an error
  };
  // An absolute XDG value wins. An unset, empty or relative one falls back to .local/share under
  // home. A missing or relative home gives an error.
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/com.vyx.wallet.desktop"},
      {nullptr, "/home/u", "/home/u/.local/share/com.vyx.wallet.desktop"},
      {"", "/home/u", "/home/u/.local/share/com.vyx.wallet.desktop"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.vyx.wallet.desktop"},
      {nullptr, nullptr, nullptr},
      {nullptr, "relative", nullptr},
  };
  for (const auto& c : cases) {
    auto dir = data_dir_from("com.vyx.wallet.desktop", c.xdg, c.home);
    if (c.expected == nullptr) {
      EXPECT_FALSE(dir) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    } else {
      ASSERT_TRUE(dir) << c.expected;
      EXPECT_EQ(dir.value(), std::filesystem::path(c.expected));
    }
  }
}

}  // namespace
}  // namespace vyx::platform::gtk
