/*
 * Keeps the tray icon, its menu and window requests in memory behind the platform tray interfaces.
 * A menu built here carries its items, and create_icon and set_menu copy those items into the
 * service, so menu() reflects the latest menu. Each read and write takes the service's mutex. The
 * desktop-side senders copy the stored handler under the lock and call it after releasing it, so a
 * handler can call back into the service, for example set_menu, without deadlocking on the
 * non-recursive mutex.
 */
#include "support/fake_tray.h"

namespace vyx::testing {

namespace {

class FakeTrayMenu final : public platform::TrayMenu {
 public:
  explicit FakeTrayMenu(std::vector<platform::TrayMenuItem> items) : items(std::move(items)) {}
  std::vector<platform::TrayMenuItem> items;
};

// A menu not built by this service has no items to read, so it counts as an empty menu.
std::vector<platform::TrayMenuItem> items_of(const std::shared_ptr<platform::TrayMenu>& menu) {
  auto* fake = dynamic_cast<FakeTrayMenu*>(menu.get());
  return fake != nullptr ? fake->items : std::vector<platform::TrayMenuItem>{};
}

}  // namespace

class FakeTrayIcon final : public platform::TrayIcon {
 public:
  // Holds the service by reference, so the service must outlive every icon it creates.
  explicit FakeTrayIcon(FakeTrayService& service) : service_(service) {}
  Status set_menu(std::shared_ptr<platform::TrayMenu> menu) override {
    std::lock_guard lock(service_.mu_);
    // An injected error leaves both the shown menu and the success count unchanged.
    if (service_.set_menu_error) return Err(*service_.set_menu_error);
    service_.menu_ = items_of(menu);
    ++service_.menus_set_;
    return {};
  }

 private:
  FakeTrayService& service_;
};

Result<std::shared_ptr<platform::TrayMenu>> FakeTrayService::build_menu(
    const std::vector<platform::TrayMenuItem>& items) {
  std::lock_guard lock(mu_);
  if (build_menu_error) return Err(*build_menu_error);
  return std::shared_ptr<platform::TrayMenu>(std::make_shared<FakeTrayMenu>(items));
}

Result<std::shared_ptr<platform::TrayIcon>> FakeTrayService::create_icon(
    platform::TrayIconSpec spec) {
  std::lock_guard lock(mu_);
  // The error check comes first, so a failed creation counts no icon and keeps the previous spec.
  if (create_icon_error) return Err(*create_icon_error);
  ++icons_created_;
  menu_ = items_of(spec.menu);
  icon_ = std::move(spec);
  return std::shared_ptr<platform::TrayIcon>(std::make_shared<FakeTrayIcon>(*this));
}

Status FakeTrayService::on_window_event(std::string_view label,
                                        std::function<void(platform::WindowEvent)> handler) {
  std::lock_guard lock(mu_);
  // A second handler for the same label replaces the first.
  window_handlers_.insert_or_assign(std::string(label), std::move(handler));
  return {};
}

Status FakeTrayService::move_window(std::string_view label, int x, int y) {
  std::lock_guard lock(mu_);
  moves_.push_back({std::string(label), x, y});
  return {};
}

Result<platform::Size> FakeTrayService::outer_size(std::string_view) {
  std::lock_guard lock(mu_);
  return window_outer_size;
}

int FakeTrayService::icons_created() const {
  std::lock_guard lock(mu_);
  return icons_created_;
}

int FakeTrayService::menus_set() const {
  std::lock_guard lock(mu_);
  return menus_set_;
}

std::optional<platform::TrayIconSpec> FakeTrayService::icon() const {
  std::lock_guard lock(mu_);
  return icon_;
}

std::vector<platform::TrayMenuItem> FakeTrayService::menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

std::vector<FakeMove> FakeTrayService::moves() const {
  std::lock_guard lock(mu_);
  return moves_;
}

void FakeTrayService::click_menu_item(std::string_view id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mu_);
    // Without a created icon the click is dropped.
    if (icon_) handler = icon_->on_menu_item;
  }
  if (handler) handler(id);
}

void FakeTrayService::send_icon_event(const platform::TrayIconEvent& event) {
  std::function<void(const platform::TrayIconEvent&)> handler;
  {
    std::lock_guard lock(mu_);
    if (icon_) handler = icon_->on_icon_event;
  }
  if (handler) handler(event);
}

void FakeTrayService::send_window_event(std::string_view label, platform::WindowEvent event) {
  std::function<void(platform::WindowEvent)> handler;
  {
    std::lock_guard lock(mu_);
    // The map's transparent comparator lets a string_view label be looked up without building a
    // string.
    auto it = window_handlers_.find(label);
    if (it != window_handlers_.end()) handler = it->second;
  }
  if (handler) handler(event);
}

}  // namespace vyx::testing
