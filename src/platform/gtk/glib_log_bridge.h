// GLib's log messages (GLib, GTK, WebKit) written through our logging, the domain as target.
#pragma once

#include <glib.h>

#include <optional>
#include <string_view>

#include "log/log.h"

namespace vyx::platform::gtk {

// Our level for a GLib level; errors and criticals are errors, messages and infos are infos.
log::Level glib_level(GLogLevelFlags flags) noexcept;

// The target of a message: its GLib domain, "glib" when it has none.
std::string_view glib_target(const char* domain) noexcept;

// Installs the GLib log writer, passing on levels up to max_level (none: nothing passes).
// GLib takes one writer per process: a second call only changes the level and answers false.
bool install_glib_log_writer(std::optional<log::Level> max_level);

// Registers the bridge with the logging set-up; when logging starts it installs a GLib log
// writer that passes on the levels the filter lets through and drops the rest.
void register_glib_log_bridge();

}  // namespace vyx::platform::gtk
