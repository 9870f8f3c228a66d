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
// hangs holds up neither the caller nor the main loop; its outcome arrives when its Notify
// reply (or error) does. Notifications reach the service in the order they were shown.
class GioNotifier final : public Notifier {
 public:
  GioNotifier(MainQueue& queue, std::string app_name);
  // Calls still under way are cancelled and notifications still waiting are dropped; each not
  // answered yet is answered here with "event loop stopped" (no loop iteration follows at the
  // end of the program). A reply that still comes later is ignored.
  ~GioNotifier() override;
  GioNotifier(const GioNotifier&) = delete;
  GioNotifier& operator=(const GioNotifier&) = delete;

  void show(std::string_view title, std::optional<std::string_view> body, NotifyDone done) override;

 private:
  void show_now(std::string title, std::optional<std::string> body, NotifyDone done);

  MainQueue& main_;
  std::shared_ptr<NotifyQueue> queue_;
};

}  // namespace vyx::platform::gtk
