#include "platform/gtk/gtk_notifier.h"

#include <libnotify/notify.h>

#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

LibnotifyNotifier::LibnotifyNotifier(MainQueue& queue, std::string app_name)
    : queue_(queue), app_name_(std::move(app_name)) {}

LibnotifyNotifier::~LibnotifyNotifier() {
  if (initialised_) notify_uninit();
}

Status LibnotifyNotifier::show_now(const std::string& title,
                                   const std::optional<std::string>& body) {
  if (!initialised_) {
    if (!notify_init(app_name_.c_str())) return Err("notification library did not start");
    initialised_ = true;
  }
  ObjectPtr<NotifyNotification> notification(
      notify_notification_new(title.c_str(), body ? body->c_str() : nullptr, nullptr));
  ErrorPtr error;
  if (!notify_notification_show(notification.get(), error.out())) return Err(error_text(error));
  return {};
}

Status LibnotifyNotifier::show(std::string_view title, std::optional<std::string_view> body) {
  std::optional<std::string> body_text;
  if (body) body_text.emplace(*body);
  auto r = queue_.call(
      [this, t = std::string(title), b = std::move(body_text)] { return show_now(t, b); });
  return r ? std::move(*r) : Status(Err("event loop stopped"));
}

}  // namespace vyx::platform::gtk
