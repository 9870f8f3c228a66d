// The desktop on GTK 3 + WebKitGTK: a GtkApplication that owns the windows, their web views and
// the page bridge, single instance (D-Bus, or a local fallback) and the window-state file.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_tray.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/save_dialog.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/window_state.h"
#include "platform/platform.h"

namespace vyx::platform::gtk {

struct DesktopServices;

class GtkPlatform final : public Platform, private WindowHost {
 public:
  // The process's own command line: handed to a running instance, and used again by restart.
  // Construct on the thread that will run the event loop.
  GtkPlatform(int argc, char** argv);
  ~GtkPlatform() override;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  int run(const RunSpec& spec, Callbacks callbacks) override;
  void exit(int code) override;
  void restart() override;
  void post(std::function<void()> fn) override;

  Result<std::filesystem::path> data_dir() override;
  Result<std::filesystem::path> log_dir() override;

  Status create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) override;
  Status unminimize(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status destroy(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) override;

  void emit(std::optional<std::string> label, std::string event, std::string payload_json) override;
  bool listens(std::string_view label, std::string_view event) override;

  // The Secret Service, made on first use.
  CredentialStore& credential_store() override;
  // GtkFileChooserNative in save mode; dialogs still open are closed with the loop.
  SaveDialog& save_dialog() override { return save_dialog_; }
  // The clipboard, the default URL handler and the notification service, made on first use.
  Clipboard& clipboard() override;
  UrlOpener& url_opener() override;
  Notifier& notifier() override;
  // The GtkStatusIcon tray and the popover's window requests.
  TrayService& tray() override { return tray_; }
  // Runs verified update packages (package_installer.h).
  PackageInstaller& installer() override;

  // After run() returned: replaces the process with a new start of the same program and the
  // same arguments when restart() was asked for. Returns only when that fails, or when no
  // restart was asked for.
  void exec_restart_if_requested();

  // The secret the page of this window holds now; empty when there is no such window. Main
  // thread only. For test programs whose page plays one that got hold of it.
  std::string bridge_token(std::string_view label);

 private:
  // WindowHost
  MainQueue& main_queue() override { return queue_; }
  void on_bridge_message(WebWindow& window, BridgeMessage message,
                         std::shared_ptr<Responder> responder) override;
  void on_page_load(WebWindow& window, PageLoad event) override;
  void on_window_destroyed(WebWindow& window) override;

  static int on_stop_signal(gpointer self);
  static int on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer self);
  void start_loop();
  void fail_start(const std::string& message);
  void when_ready(std::function<void()> fn);
  void deliver_second_instance(std::vector<std::string> args, std::string cwd);
  bool claim_local_instance();
  void prepare_web_context();
  void set_default_icon();
  bool granted(std::string_view label) const;
  void save_placements(bool write);
  void quit_now(int code);
  void shutdown();

  DesktopServices& desktop();
  Status create_window_now(const WindowSpec& spec);
  WebWindow* find(std::string_view label);
  // Runs fn with the window on the main thread; "window not found" when there is none.
  Status with_window(std::string_view label, std::function<void(WebWindow&)> fn);

  const std::vector<std::string> argv_;
  std::string exe_path_;
  MainQueue queue_;
  GtkSaveDialog save_dialog_{queue_};
  RunSpec spec_;  // set by run()
  Callbacks callbacks_;
  ObjectPtr<GtkApplication> app_;
  ObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<WindowStateStore> state_;
  std::unique_ptr<InstanceServer> local_instance_;
  std::once_flag secrets_once_;
  std::unique_ptr<CredentialStore> secrets_;
  std::once_flag desktop_once_;
  std::unique_ptr<DesktopServices> desktop_;
  GtkTrayService tray_{queue_, [this](std::string_view label) -> GtkWindow* {
                         WebWindow* w = find(label);
                         return w != nullptr ? w->gtk_window() : nullptr;
                       }};
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::vector<std::function<void()>> until_ready_;
  bool started_ = false;
  bool ready_ = false;
  bool quitting_ = false;
  unsigned signal_sources_[2] = {0, 0};
  int exit_code_ = 0;
  std::atomic<bool> restart_requested_{false};
};

}  // namespace vyx::platform::gtk
