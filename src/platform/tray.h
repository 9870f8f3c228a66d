// The notification-area icon with its menu, and the few window requests the tray popover needs
// beyond the platform's own (focus events, moving to a position, the outer size).
//
// Handlers run on the main thread. The other calls may come from any thread, like the rest of
// the platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"

namespace vyx::platform {

// A rectangle in physical pixels, as the desktop reports it (coordinates may be fractional).
struct TrayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class ButtonState : std::uint8_t { Up, Down };

struct TrayIconEvent {
  enum class Kind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  std::string icon_id;
  TrayRect rect;                           // the icon's rectangle at the time of the event
  MouseButton button = MouseButton::Left;  // Click and DoubleClick
  ButtonState state = ButtonState::Up;     // Click
};

// One entry of a menu: an item with an id and a text, or a separator (empty id).
struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;

  static TrayMenuItem separator() { return {}; }
  bool is_separator() const { return id.empty(); }
};

// A menu built by the platform, ready to be given to an icon.
class TrayMenu {
 public:
  virtual ~TrayMenu() = default;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Replaces the menu; tooltip, image and handlers stay.
  virtual Status set_menu(std::shared_ptr<TrayMenu> menu) = 0;
};

struct TrayIconSpec {
  std::string id;
  std::string tooltip;
  // Shows the default window icon when the application has one.
  bool default_window_icon = true;
  std::shared_ptr<TrayMenu> menu;
  // The menu opens on a right-button release; also on a left click only when this is set.
  bool menu_on_left_click = false;
  std::function<void(std::string_view item_id)> on_menu_item;
  std::function<void(const TrayIconEvent& event)> on_icon_event;
};

enum class WindowEvent : std::uint8_t { Focused, FocusLost };

class TrayService {
 public:
  virtual ~TrayService() = default;

  virtual Result<std::shared_ptr<TrayMenu>> build_menu(const std::vector<TrayMenuItem>& items) = 0;
  // The icon stays in the notification area while the returned handle lives.
  virtual Result<std::shared_ptr<TrayIcon>> create_icon(TrayIconSpec spec) = 0;

  // Calls the handler for focus changes of the window until the window goes away.
  virtual Status on_window_event(std::string_view label,
                                 std::function<void(WindowEvent event)> handler) = 0;
  // Moves the window's outer top-left corner to this position in physical pixels.
  virtual Status move_window(std::string_view label, int x, int y) = 0;
  // The window's outer size (frame included) in physical pixels.
  virtual Result<Size> outer_size(std::string_view label) = 0;
};

// A desktop without a notification area: every call fails with "tray unavailable".
class UnavailableTrayService final : public TrayService {
 public:
  Result<std::shared_ptr<TrayMenu>> build_menu(const std::vector<TrayMenuItem>& items) override;
  Result<std::shared_ptr<TrayIcon>> create_icon(TrayIconSpec spec) override;
  Status on_window_event(std::string_view label,
                         std::function<void(WindowEvent event)> handler) override;
  Status move_window(std::string_view label, int x, int y) override;
  Result<Size> outer_size(std::string_view label) override;
};

}  // namespace vyx::platform
