// One window with its web view: the page's bridge, its start-up scripts, the navigation rules
// and the placement that the window-state file keeps.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/gtk/bridge.h"
#include "platform/gtk/bridge_tokens.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/window_state.h"
#include "platform/platform.h"

namespace vyx::platform::gtk {

class WebWindow;

// What a window reports to the platform that owns it. Main thread only.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual MainQueue& main_queue() = 0;
  // A message of the window's own top-level app page, its token already checked.
  virtual void on_bridge_message(WebWindow& window, BridgeMessage message,
                                 std::shared_ptr<Responder> responder) = 0;
  virtual void on_page_load(WebWindow& window, PageLoad event) = 0;
  // The GTK window is going away; the host deletes the WebWindow before returning.
  virtual void on_window_destroyed(WebWindow& window) = 0;
};

class WebWindow {
 public:
  // Builds the window and starts loading its page. `saved` is the placement remembered for the
  // label, if any.
  static std::unique_ptr<WebWindow> create(WindowHost& host, GtkApplication* app,
                                           WebKitWebContext* context, const WindowSpec& spec,
                                           const std::optional<WindowPlacement>& saved);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }

  // True while the web view shows an app document (is_app_uri).
  bool shows_app_page() const;
  // The secret the bridge of the document shown now posts with.
  const std::string& bridge_token() const { return tokens_.current(); }

  void add_listener(const std::string& event) { listeners_.insert(event); }
  void remove_listener(const std::string& event) { listeners_.erase(event); }
  bool listens(std::string_view event) const { return listeners_.find(event) != listeners_.end(); }
  // Hands the event to the page's listeners; `payload_json` is its payload as JSON text.
  void deliver_event(std::string_view event, std::string_view payload_json);

  WindowPlacement placement() const;

  void unminimize();
  void show();
  void hide();
  void focus();
  bool visible() const;
  // Destroys the GTK window; the host hears of it through on_window_destroyed.
  void destroy();

 private:
  WebWindow(WindowHost& host, std::string label);
  void build(GtkApplication* app, WebKitWebContext* context, const WindowSpec& spec,
             const std::optional<WindowPlacement>& saved);
  void apply_placement(const WindowSpec& spec, const std::optional<WindowPlacement>& saved);
  void track_geometry();
  // The user scripts of the documents to come: the bridge with the next secret, then the
  // window's own start-up script.
  void install_scripts();
  void disconnect_all();

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                 gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  WindowHost& host_;
  const std::string label_;
  BridgeTokens tokens_;
  std::string init_script_;
  // Expires with the window: answers still on their way to its page are dropped.
  const std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
  GtkWindow* window_ = nullptr;    // owned by GTK's list of toplevels until destroyed
  WebKitWebView* view_ = nullptr;  // a child of window_
  ObjectPtr<WebKitUserContentManager> content_;
  std::set<std::string, std::less<>> listeners_;
  bool resizable_ = true;
  bool maximized_ = false;
  bool fullscreen_ = false;
  std::optional<std::pair<int, int>> position_;
  int width_ = 0;
  int height_ = 0;
  int crash_reloads_ = 0;
  bool destroyed_ = false;
};

}  // namespace vyx::platform::gtk
