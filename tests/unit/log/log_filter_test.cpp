#include <gtest/gtest.h>

#include "log/log_filter.h"

namespace vyx::log {
namespace {

constexpr std::string_view kNet = "vyx_wallet_desktop_lib::net";
constexpr std::string_view kRoot = "vyx_wallet_desktop_lib";

struct Case {
  const char* env;  // nullptr: unset
  Level level;
  std::string_view target;
  bool passes;
};

TEST(LogFilter, EnvironmentValues) {
  const Case cases[] = {
      {nullptr, Level::Info, kNet, true},
      {nullptr, Level::Error, kRoot, true},
      {nullptr, Level::Debug, kNet, false},
      {"debug", Level::Debug, kNet, true},
      {"debug", Level::Trace, kNet, false},
      {"DeBuG", Level::Debug, kRoot, true},
      {"trace", Level::Trace, "Gtk", true},
      {"warn", Level::Info, kNet, false},
      {"off", Level::Error, kNet, false},
      // A target alone lets every level of that target and its children through.
      {"vyx_wallet_desktop_lib::net", Level::Trace, kNet, true},
      {"vyx_wallet_desktop_lib::net", Level::Error, kRoot, false},
      // The most specific directive decides.
      {"warn,vyx_wallet_desktop_lib::net=debug", Level::Debug, kNet, true},
      {"warn,vyx_wallet_desktop_lib::net=debug", Level::Info, "vyx_wallet_desktop_lib::ws", false},
      {"debug,vyx_wallet_desktop_lib=error", Level::Warn, kNet, false},
      {"debug,vyx_wallet_desktop_lib=error", Level::Debug, "GLib", true},
      // Empty pieces are skipped.
      {",,debug,,", Level::Debug, kNet, true},
      // One piece that does not parse: the whole value falls back to "info".
      {"debug,nonsense=loud", Level::Debug, kNet, false},
      {"debug,nonsense=loud", Level::Info, kNet, true},
      {"debug,=info", Level::Info, kNet, true},
      {" debug", Level::Debug, kNet, false},
      {"vyx_wallet_desktop_lib::net=", Level::Info, kNet, true},
      // Empty, or commas only: no directive, nothing passes.
      {"", Level::Error, kNet, false},
      {",,,", Level::Error, kNet, false},
      // Not valid Unicode: "info".
      {"debug\xff", Level::Info, kNet, true},
      {"debug\xff", Level::Debug, kNet, false},
  };
  for (const auto& c : cases) {
    const Filter f = Filter::from_env(c.env);
    EXPECT_EQ(f.enabled(c.level, c.target), c.passes)
        << "VYX_LOG=" << (c.env ? c.env : "(unset)") << " target=" << c.target
        << " level=" << static_cast<int>(c.level);
  }
}

TEST(LogFilter, MaxLevelIsTheMostVerboseDirective) {
  EXPECT_EQ(Filter::from_env(nullptr).max_level(), Level::Info);
  EXPECT_EQ(Filter::from_env("warn,vyx_wallet_desktop_lib::net=trace").max_level(), Level::Trace);
  EXPECT_EQ(Filter::from_env("").max_level(), std::nullopt);
  EXPECT_EQ(Filter::from_env("off").max_level(), std::nullopt);
}

}  // namespace
}  // namespace vyx::log
