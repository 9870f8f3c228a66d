#include "platform/gtk/gtk_url_opener.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

namespace {

Status open_now(const std::string& url) {
  // With the display's launch context the browser gets the start-up notice and comes forward.
  GdkDisplay* display = gdk_display_get_default();
  ObjectPtr<GdkAppLaunchContext> context(
      display != nullptr ? gdk_display_get_app_launch_context(display) : nullptr);
  ErrorPtr error;
  if (!g_app_info_launch_default_for_uri(
          url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, error.out())) {
    return Err(error_text(error));
  }
  return {};
}

}  // namespace

Status GioUrlOpener::open_url(std::string_view url) {
  // A C string would end at the NUL: that is not the URL we were given.
  if (url.find('\0') != std::string_view::npos) return Err("the URL holds a NUL byte");
  auto r = queue_.call([u = std::string(url)] { return open_now(u); });
  return r ? std::move(*r) : Status(Err("event loop stopped"));
}

}  // namespace vyx::platform::gtk
