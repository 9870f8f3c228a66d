// A platform that keeps windows and events in memory, for tests of the core.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fake_clipboard.h"
#include "support/fake_installer.h"
#include "support/fake_link_notify.h"
#include "support/fake_save_dialog.h"
#include "support/fake_tray.h"

namespace vyx::testing {

struct EmittedEvent {
  std::optional<std::string> label;  // none: every window
  std::string event;
  std::string text;  // the payload as sent
  json payload;      // the same, parsed
};

struct FakeWindow {
  platform::WindowSpec spec;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  std::vector<std::string> calls;  // "unminimize", "show", "focus", "hide"
  // The events its page listens for; none: every event.
  std::optional<std::set<std::string, std::less<>>> listening;
};

class FakePlatform : public platform::Platform {
 public:
  int run(const platform::RunSpec& spec, platform::Callbacks callbacks) override;
  void exit(int code) override;
  void restart() override;
  void post(std::function<void()> fn) override;

  Result<std::filesystem::path> data_dir() override;
  Result<std::filesystem::path> log_dir() override;

  Status create_window(const platform::WindowSpec& spec) override;
  bool has_window(std::string_view label) override;
  Status unminimize(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status destroy(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) override;

  void emit(std::optional<std::string> label, std::string event, std::string payload_json) override;
  bool listens(std::string_view label, std::string_view event) override;
  platform::Clipboard& clipboard() override { return clipboard_fake; }
  platform::UrlOpener& url_opener() override { return opener_fake; }
  platform::Notifier& notifier() override { return notifier_fake; }
  platform::SaveDialog& save_dialog() override { return save_dialog_fake; }
  platform::TrayService& tray() override { return tray_service; }
  platform::PackageInstaller& installer() override { return installer_fake; }

  // Test side.
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  void clear_events();
  std::optional<FakeWindow> window(std::string_view label) const;
  std::optional<int> exit_code() const;
  // The page of this window now listens for the event too.
  void page_listens(std::string_view label, std::string_view event);
  // Runs what was posted to the main thread, in order.
  void drain_posted();

  std::filesystem::path data_path;
  std::filesystem::path log_path;
  std::optional<std::string> data_dir_error;
  std::optional<std::string> log_dir_error;
  std::optional<std::string> create_window_error;
  // False: pages of windows made from now on listen for nothing until page_listens says so.
  bool pages_listen_at_once = true;
  FakeClipboard clipboard_fake;
  FakeUrlOpener opener_fake;
  FakeNotifier notifier_fake;
  FakeSaveDialog save_dialog_fake;
  // Answers true for a window that outlives destroy() (one whose teardown never completes).
  std::function<bool(std::string_view label)> destroy_ignored;
  FakeTrayService tray_service;
  FakeInstaller installer_fake;

 private:
  mutable std::mutex mu_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::vector<EmittedEvent> events_;
  std::deque<std::function<void()>> posted_;
  std::optional<int> exit_code_;
};

}  // namespace vyx::testing
