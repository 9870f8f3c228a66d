#include "platform/gtk/gtk_tray.h"

#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.h"

// GtkStatusIcon is deprecated since GTK 3.14 but is still the only GTK tray that reports clicks
// and the icon's rectangle.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace vyx::platform::gtk {

namespace {

constexpr std::string_view kStopped = "event loop stopped";
constexpr std::string_view kNotFound = "window not found";

// Where a menu's item clicks go: set by the icon that shows the menu.
using ItemSink = std::function<void(std::string_view item_id)>;

struct ItemData {
  std::weak_ptr<ItemSink> sink;
  std::string id;
};

class GtkTrayMenu final : public TrayMenu {
 public:
  explicit GtkTrayMenu(const std::vector<TrayMenuItem>& items)
      : menu_(sink_object(GTK_MENU(gtk_menu_new()))) {
    for (const auto& item : items) {
      GtkWidget* widget = nullptr;
      if (item.is_separator()) {
        widget = gtk_separator_menu_item_new();
      } else {
        // Plain text: no mnemonics, no markup.
        widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate),
                              new ItemData{sink_, item.id}, &free_item_data, GConnectFlags{});
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
    }
    gtk_widget_show_all(GTK_WIDGET(menu_.get()));
  }
  ~GtkTrayMenu() override { gtk_widget_destroy(GTK_WIDGET(menu_.get())); }
  GtkTrayMenu(const GtkTrayMenu&) = delete;
  GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;

  GtkMenu* menu() const { return menu_.get(); }
  void deliver_to(ItemSink sink) { *sink_ = std::move(sink); }

 private:
  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    if (auto sink = item->sink.lock(); sink && *sink) (*sink)(item->id);
  }
  static void free_item_data(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

  ObjectPtr<GtkMenu> menu_;
  std::shared_ptr<ItemSink> sink_ = std::make_shared<ItemSink>();
};

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY:
      return MouseButton::Left;
    case GDK_BUTTON_MIDDLE:
      return MouseButton::Middle;
    case GDK_BUTTON_SECONDARY:
      return MouseButton::Right;
    default:
      return std::nullopt;
  }
}

// The largest default window icon: the tray scales it down to its own size.
ObjectPtr<GdkPixbuf> default_icon_image() {
  GList* list = gtk_window_get_default_icon_list();  // the pixbufs are not ours
  GdkPixbuf* best = nullptr;
  for (GList* l = list; l != nullptr; l = l->next) {
    auto* pixbuf = GDK_PIXBUF(l->data);
    if (best == nullptr || gdk_pixbuf_get_width(pixbuf) > gdk_pixbuf_get_width(best)) {
      best = pixbuf;
    }
  }
  auto image = ref_object(best);
  g_list_free(list);
  return image;
}

class GtkTrayIconImpl final : public TrayIcon {
 public:
  GtkTrayIconImpl(MainQueue& queue, TrayIconSpec spec) : queue_(queue), spec_(std::move(spec)) {
    // Made visible, then set up: nothing is drawn or delivered before the loop runs again.
    // Hiding it here instead (a "visible" of FALSE given to g_object_new is applied after the
    // icon's window was already realized and mapped) unrealizes that window, and the tray's
    // embedding then trips GDK's "gdk_window_thaw_toplevel_updates" assertion, as
    // gtk_status_icon_set_name does.
    icon_.reset(gtk_status_icon_new());
    GtkStatusIcon* icon = icon_.get();
    auto image = spec_.default_window_icon ? default_icon_image() : ObjectPtr<GdkPixbuf>();
    if (image) {
      gtk_status_icon_set_from_pixbuf(icon, image.get());
    } else {
      gtk_status_icon_set_from_icon_name(icon, "application-x-executable");
    }
    gtk_status_icon_set_title(icon, spec_.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon, spec_.tooltip.c_str());
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button_release), this);
    take_menu(std::dynamic_pointer_cast<GtkTrayMenu>(spec_.menu));
    spec_.menu.reset();
  }
  ~GtkTrayIconImpl() override {
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
    gtk_status_icon_set_visible(icon_.get(), FALSE);
  }
  GtkTrayIconImpl(const GtkTrayIconImpl&) = delete;
  GtkTrayIconImpl& operator=(const GtkTrayIconImpl&) = delete;

  Status set_menu(std::shared_ptr<TrayMenu> menu) override {
    auto own = std::dynamic_pointer_cast<GtkTrayMenu>(std::move(menu));
    if (!own) return Err("not a menu of this tray");
    auto done = queue_.call([&] {
      take_menu(std::move(own));
      return true;
    });
    if (!done) return Err(std::string(kStopped));
    return {};
  }

 private:
  void take_menu(std::shared_ptr<GtkTrayMenu> menu) {
    if (menu_) menu_->deliver_to({});
    menu_ = std::move(menu);
    if (menu_) menu_->deliver_to(spec_.on_menu_item);
  }

  // The icon's rectangle in physical pixels. Read on every event: it changes after embedding,
  // and an icon outside a notification area reports a meaningless 1x1 at 0,0.
  TrayRect rect() const {
    TrayRect r;
    GdkScreen* screen = nullptr;
    GdkRectangle area{};
    if (!gtk_status_icon_is_embedded(icon_.get()) ||
        !gtk_status_icon_get_geometry(icon_.get(), &screen, &area, nullptr)) {
      return r;
    }
    int scale = 1;
    if (screen != nullptr) scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
    r.x = static_cast<double>(area.x) * scale;
    r.y = static_cast<double>(area.y) * scale;
    r.width = static_cast<double>(area.width) * scale;
    r.height = static_cast<double>(area.height) * scale;
    return r;
  }

  void deliver(TrayIconEvent::Kind kind, MouseButton button, ButtonState state) {
    if (!spec_.on_icon_event) return;
    TrayIconEvent event;
    event.kind = kind;
    event.icon_id = spec_.id;
    event.rect = rect();
    event.button = button;
    event.state = state;
    // A copy: the handler may drop the last reference to this icon.
    auto handler = spec_.on_icon_event;
    handler(event);
  }

  // Handling presses ourselves keeps GTK from opening the menu or activating on its own.
  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<GtkTrayIconImpl*>(self_ptr);
    const auto button = button_of(event->button);
    if (!button) return TRUE;
    if (event->type == GDK_BUTTON_PRESS) {
      self->deliver(TrayIconEvent::Kind::Click, *button, ButtonState::Down);
    } else if (event->type == GDK_2BUTTON_PRESS) {
      self->deliver(TrayIconEvent::Kind::DoubleClick, *button, ButtonState::Down);
    }
    return TRUE;
  }

  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<GtkTrayIconImpl*>(self_ptr);
    const auto button = button_of(event->button);
    if (!button) return TRUE;
    const bool opens_menu = *button == MouseButton::Right ||
                            (*button == MouseButton::Left && self->spec_.menu_on_left_click);
    if (opens_menu && self->menu_) {
      gtk_menu_popup_at_pointer(self->menu_->menu(), reinterpret_cast<GdkEvent*>(event));
    }
    // Nothing of self after this: the handler may drop the last reference to the icon.
    self->deliver(TrayIconEvent::Kind::Click, *button, ButtonState::Up);
    return TRUE;
  }

  MainQueue& queue_;
  TrayIconSpec spec_;
  ObjectPtr<GtkStatusIcon> icon_;
  std::shared_ptr<GtkTrayMenu> menu_;
};

struct WindowEventData {
  std::function<void(WindowEvent)> handler;
};

void free_window_event_data(gpointer data, GClosure*) {
  delete static_cast<WindowEventData*>(data);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* d = static_cast<WindowEventData*>(data);
  if (d->handler) d->handler(WindowEvent::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* d = static_cast<WindowEventData*>(data);
  if (d->handler) d->handler(WindowEvent::FocusLost);
  return FALSE;
}

}  // namespace

GtkTrayService::GtkTrayService(MainQueue& queue, WindowLookup lookup)
    : queue_(queue), lookup_(std::move(lookup)) {}

Result<std::shared_ptr<TrayMenu>> GtkTrayService::build_menu(
    const std::vector<TrayMenuItem>& items) {
  auto made = queue_.call(
      [&] { return std::shared_ptr<TrayMenu>(owned_on_main(queue_, new GtkTrayMenu(items))); });
  if (!made) return Err(std::string(kStopped));
  return std::move(*made);
}

Result<std::shared_ptr<TrayIcon>> GtkTrayService::create_icon(TrayIconSpec spec) {
  if (!std::dynamic_pointer_cast<GtkTrayMenu>(spec.menu)) return Err("not a menu of this tray");
  auto made = queue_.call([&] {
    return std::shared_ptr<TrayIcon>(
        owned_on_main(queue_, new GtkTrayIconImpl(queue_, std::move(spec))));
  });
  if (!made) return Err(std::string(kStopped));
  return std::move(*made);
}

Status GtkTrayService::on_window_event(std::string_view label,
                                       std::function<void(WindowEvent)> handler) {
  auto r = queue_.call([&]() -> Status {
    GtkWindow* window = lookup_(label);
    if (window == nullptr) return Err(std::string(kNotFound));
    // Both handlers share one record; it goes with the first, and GTK drops the handlers of a
    // window all at once when the window is destroyed.
    auto* data = new WindowEventData{std::move(handler)};
    g_signal_connect_data(window, "focus-in-event", G_CALLBACK(on_focus_in), data,
                          &free_window_event_data, GConnectFlags{});
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), data);
    return {};
  });
  return r ? std::move(*r) : Status(Err(std::string(kStopped)));
}

Status GtkTrayService::move_window(std::string_view label, int x, int y) {
  auto r = queue_.call([&]() -> Status {
    GtkWindow* window = lookup_(label);
    if (window == nullptr) return Err(std::string(kNotFound));
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    gtk_window_move(window, x / scale, y / scale);
    return {};
  });
  return r ? std::move(*r) : Status(Err(std::string(kStopped)));
}

Result<Size> GtkTrayService::outer_size(std::string_view label) {
  auto r = queue_.call([&]() -> Result<Size> {
    GtkWindow* window = lookup_(label);
    if (window == nullptr) return Err(std::string(kNotFound));
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      return Size{frame.width * scale, frame.height * scale};
    }
    // Not on screen yet: the size it will be mapped with.
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return Size{width * scale, height * scale};
  });
  return r ? std::move(*r) : Result<Size>(Err(std::string(kStopped)));
}

}  // namespace vyx::platform::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
