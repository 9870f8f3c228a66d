#include "platform/gtk/gtk_notifier.h"

#include <libnotify/notify.h>

#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

LibnotifyNotifier::LibnotifyNotifier(MainQueue& queue, std::string app_name)
    : queue_(queue), app_name_(std::move(app_name)) {}

namespace {

// A service that reads bodies as markup would drop or misdraw "<" and "&": the page's text is
// plain, so it is escaped for such a service.
bool body_is_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c != nullptr; c = c->next) {
    if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

LibnotifyNotifier::~LibnotifyNotifier() {
  if (initialised_) notify_uninit();
}

Status LibnotifyNotifier::show_now(const std::string& title,
                                   const std::optional<std::string>& body) {
  if (!initialised_) {
    if (!notify_init(app_name_.c_str())) return Err("notification library did not start");
    initialised_ = true;
  }
  CharsPtr escaped;
  if (body && body_is_markup()) escaped.reset(g_markup_escape_text(body->c_str(), -1));
  const char* body_text = escaped ? escaped.get() : body ? body->c_str() : nullptr;
  ObjectPtr<NotifyNotification> notification(
      notify_notification_new(title.c_str(), body_text, nullptr));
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
