// The application handle: the platform, the runtime, the configuration and the process-wide
// records that setup registers. Commands and background tasks hold it by shared reference.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

  Records records;

 private:
  platform::Platform& platform_;
  Runtime& runtime_;
  AppConfig config_;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace vyx
