// A tray that keeps the icon, its menu and the window requests in memory, and lets a test play
// the desktop's part: click menu items, send icon and window events.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace vyx::testing {

struct FakeMove {
  std::string label;
  int x = 0;
  int y = 0;
};

class FakeTrayService final : public platform::TrayService {
 public:
  Result<std::shared_ptr<platform::TrayMenu>> build_menu(
      const std::vector<platform::TrayMenuItem>& items) override;
  Result<std::shared_ptr<platform::TrayIcon>> create_icon(platform::TrayIconSpec spec) override;
  Status on_window_event(std::string_view label,
                         std::function<void(platform::WindowEvent)> handler) override;
  Status move_window(std::string_view label, int x, int y) override;
  Result<platform::Size> outer_size(std::string_view label) override;

  // Test side. Failures to inject:
  std::optional<std::string> build_menu_error;
  std::optional<std::string> create_icon_error;
  std::optional<std::string> set_menu_error;
  platform::Size window_outer_size{320, 460};

  int icons_created() const;
  int menus_set() const;  // set_menu calls that succeeded
  // The icon as created (its menu member is the first menu), if any.
  std::optional<platform::TrayIconSpec> icon() const;
  // The items of the menu the icon shows now.
  std::vector<platform::TrayMenuItem> menu() const;
  std::vector<FakeMove> moves() const;

  // The desktop's events, delivered as the main thread would.
  void click_menu_item(std::string_view id);
  void send_icon_event(const platform::TrayIconEvent& event);
  void send_window_event(std::string_view label, platform::WindowEvent event);

 private:
  friend class FakeTrayIcon;
  mutable std::mutex mu_;
  int icons_created_ = 0;
  int menus_set_ = 0;
  std::optional<platform::TrayIconSpec> icon_;
  std::vector<platform::TrayMenuItem> menu_;
  std::vector<FakeMove> moves_;
  std::map<std::string, std::function<void(platform::WindowEvent)>, std::less<>> window_handlers_;
};

}  // namespace vyx::testing
