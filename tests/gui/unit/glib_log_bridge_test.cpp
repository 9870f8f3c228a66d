/*
 * Tests the bridge that feeds GLib log calls into the program's own log. glib_level maps GLib
 * severity flags to log levels, and glib_target picks a target name from the domain.
 * install_glib_log_writer routes g_log output through the log up to a threshold, and the capture
 * shows each passed message as a formatted line.
 */
#include "platform/gtk/glib_log_bridge.h"

#include <gtest/gtest.h>

#include "log/log_testing.h"

namespace vyx::platform::gtk {
namespace {

TEST(GlibLogBridge, MapsLevelsAndDomains) {
  struct Case {
    GLogLevelFlags flags;
    log::Level level;
  };
  const Case cases[] = {
      {G_LOG_LEVEL_ERROR, log::Level::Error},
      {G_LOG_LEVEL_CRITICAL, log::Level::Error},
      {G_LOG_LEVEL_WARNING, log::Level::Warn},
      {G_LOG_LEVEL_MESSAGE, log::Level::Info},
      {G_LOG_LEVEL_INFO, log::Level::Info},
      {G_LOG_LEVEL_DEBUG, log::Level::Debug},
      {GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_FLAG_RECURSION), log::Level::Warn},
  };
  // The last case carries G_LOG_FLAG_RECURSION beside the level bit, so the mapping must read the
  // level and ignore extra flag bits.
  for (const auto& c : cases) EXPECT_EQ(glib_level(c.flags), c.level) << c.flags;
  EXPECT_EQ(glib_target("Gtk"), "Gtk");
  // An empty domain falls back to "glib", just as a null one does.
  EXPECT_EQ(glib_target(""), "glib");
  EXPECT_EQ(glib_target(nullptr), "glib");
}

TEST(GlibLogBridge, WritesGlibMessagesUpToTheGivenLevel) {
  log::CaptureLogs capture;
  install_glib_log_writer(log::Level::Info);
  g_log("TestDomain", G_LOG_LEVEL_WARNING, "uyarı %d", 1);
  g_log("TestDomain", G_LOG_LEVEL_MESSAGE, "mesaj");
  g_log("TestDomain", G_LOG_LEVEL_DEBUG, "ayrıntı");
  install_glib_log_writer(std::nullopt);  // nothing passes
  g_log("TestDomain", G_LOG_LEVEL_WARNING, "susturuldu");

  // Only the warning and the message pass the Info threshold, with the warning's %d filled in. The
  // debug line falls below the threshold, and the last warning comes after nullopt shut the writer
  // off.
  EXPECT_EQ(capture.entries(),
            (std::vector<std::string>{" WARN TestDomain: uyarı 1", " INFO TestDomain: mesaj"}));
}

}  // namespace
}  // namespace vyx::platform::gtk
