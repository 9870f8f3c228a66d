// System notifications through the freedesktop notification service, over D-Bus.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/main_queue.h"
#include "platform/notifier.h"

namespace vyx::platform::gtk {

struct NotifyQueue;

// Sends each notification under the application name given here. Every D-Bus call is
// asynchronous (the session bus, the service's capabilities, then the notification), started
// on the main thread and answered there: `show` returns at once, and a service that is slow or
// hangs holds up neither the caller nor the main loop. Notifications reach the service in the
// order they were shown. A failure the bus or the service reports later is logged.
class GioNotifier final : public Notifier {
 public:
  GioNotifier(MainQueue& queue, std::string app_name);
  // Calls still under way are cancelled; they end, unlogged, on a later loop iteration, and
  // notifications still waiting are dropped.
  ~GioNotifier() override;
  GioNotifier(const GioNotifier&) = delete;
  GioNotifier& operator=(const GioNotifier&) = delete;

  Status show(std::string_view title, std::optional<std::string_view> body) override;

 private:
  Status show_now(std::string title, std::optional<std::string> body);

  MainQueue& main_;
  std::shared_ptr<NotifyQueue> queue_;
};

}  // namespace vyx::platform::gtk
