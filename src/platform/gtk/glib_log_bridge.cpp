/*
 * Routes GLib's structured log messages into our logging. A writer installed once per process maps
 * each GLib level to ours, drops messages above a stored maximum, and emits the MESSAGE field with
 * the GLIB_DOMAIN field as target. The maximum sits in an atomic that install_glib_log_writer may
 * change at any time, and a second atomic flag lets only the first call install the writer.
 */
#include "platform/gtk/glib_log_bridge.h"

#include <atomic>
#include <cstring>
#include <string>

namespace vyx::platform::gtk {

namespace {

// 0: nothing passes; otherwise the numeric value of the most verbose level that does.
std::atomic<int> g_max_level{0};
std::atomic<bool> g_writer_installed{false};

std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const auto* text = static_cast<const char*>(field.value);
  // A negative length means the value ends at its NUL, as GLib marks text fields.
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
  const log::Level level = glib_level(flags);
  // Larger level values are more verbose, so with the maximum at 0 every message is dropped, yet
  // it is still reported handled, so GLib writes nothing itself.
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) {
    return G_LOG_WRITER_HANDLED;
  }
  std::string_view message;
  std::string domain;
  for (gsize i = 0; i < n_fields; ++i) {
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      message = field_text(fields[i]);
    } else if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      // Copied so that c_str gives the NUL-terminated text glib_target takes.
      domain = std::string(field_text(fields[i]));
    }
  }
  const std::string_view target = glib_target(domain.empty() ? nullptr : domain.c_str());
  if (log::enabled(level, target)) log::emit(level, target, message, {});
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

log::Level glib_level(GLogLevelFlags flags) noexcept {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::Info;
  return log::Level::Debug;
}

std::string_view glib_target(const char* domain) noexcept {
  return domain != nullptr && domain[0] != '\0' ? std::string_view(domain) : "glib";
}

bool install_glib_log_writer(std::optional<log::Level> max_level) {
  g_max_level.store(max_level ? static_cast<int>(*max_level) : 0, std::memory_order_relaxed);
  // GLib aborts on a second writer.
  if (g_writer_installed.exchange(true)) return false;
  g_log_set_writer_func(writer, nullptr, nullptr);
  return true;
}

void register_glib_log_bridge() {
  log::register_facade_bridge(install_glib_log_writer);
}

}  // namespace vyx::platform::gtk
