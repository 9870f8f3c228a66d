// The application handle: the platform, the runtime, the configuration and the process-wide
// records that setup registers. Commands and background tasks hold it by shared reference.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "base/json_util.h"
#include "log/log.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace vyx {

struct AppState;
class DelayTimer;
class PendingUpdate;
struct QaStartupProbe;
struct QaWindowsProbe;
struct CompactState;
class DeepLinkFacility;
struct TrayState;
class TrayPositioner;

// Written by setup on the main thread before the first page load or invoke; read-only after.
struct Records {
  std::unique_ptr<log::WriterGuard> log_guard;
  std::shared_ptr<AppState> app_state;
  std::shared_ptr<QaStartupProbe> qa_startup;
  std::shared_ptr<QaWindowsProbe> qa_windows;
  std::shared_ptr<DelayTimer> clipboard_timer;  // none: the steady clock
  std::shared_ptr<CompactState> compact;
  std::shared_ptr<DeepLinkFacility> deep_links;  // made by run, before setup
  std::shared_ptr<TrayState> tray;
  std::shared_ptr<TrayPositioner> tray_position;
  std::shared_ptr<PendingUpdate> pending_update;
};

class App {
 public:
  App(platform::Platform& platform, Runtime& runtime, AppConfig config);
  ~App();

  platform::Platform& platform() { return platform_; }
  Runtime& runtime() { return runtime_; }
  const AppConfig& config() const { return config_; }

  // Sends an event to every window; a failure to deliver is ignored.
  void emit(std::string_view event, const json& payload);
  void emit(std::string_view event, const ordered_json& payload);
  void emit_text(std::string_view event, std::string payload_json);
  // Sends an event to the window with this label only.
  void emit_to(std::string_view label, std::string_view event, const json& payload);

  // Sends an event to every window once the page of "main" listens for it: at once when it does,
  // otherwise when it starts to, after those held before it and each once. That page listens
  // only a while after its window was made (at start-up, or built again), and an event sent
  // before then would reach no page.
  void emit_when_main_listens(std::string_view event, const json& payload);
  // The page of the window with this label started listening for the event.
  void on_page_listen(std::string_view label, std::string_view event);

  Records records;

 private:
  void send_held(std::string_view event);

  platform::Platform& platform_;
  Runtime& runtime_;
  AppConfig config_;

  struct HeldEvent {
    std::string event;
    std::string payload_json;
  };
  std::mutex held_mu_;
  std::vector<HeldEvent> held_;  // in the order they came
};

using AppHandle = std::shared_ptr<App>;

}  // namespace vyx
