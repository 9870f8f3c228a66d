/*
 * Builds one GTK toplevel that holds a WebKit view for an app page, and answers that view's and
 * that window's signals. create allocates the object, then build sets up a user content manager
 * with the bridge's reply handler and scripts, creates the view with restricted settings, applies
 * the spec and any remembered placement, and starts the load. Static GLib callbacks receive the
 * WebWindow as user data. They keep the bridge secret in step with navigations and committed
 * documents, refuse navigations to non-app URIs, and report messages, loads and destruction to the
 * WindowHost. Configure and window-state events record position, size, maximized and fullscreen
 * for placement(). Teardown runs once, from either the destructor or the destroy signal, and the
 * destroyed_ flag plus disconnecting every handler bound to this object keep the two from
 * overlapping.
 */
#include "platform/gtk/gtk_window.h"

#include <algorithm>

#include "log/log.h"
#include "platform/gtk/app_origin.h"
#include "platform/gtk/event_delivery.h"
#include "platform/gtk/gtk_log.h"
#include "platform/gtk/posted_text.h"
#include "platform/gtk/reply_responder.h"

namespace vyx::platform::gtk {

namespace {

// User scripts go only into app documents.
const char* const kAppPages[] = {kAppDocumentPattern, nullptr};

// A remembered position counts when at least this much of the window lies on some monitor.
constexpr int kMinVisibleWidth = 120;
constexpr int kMinVisibleHeight = 40;

// Reloads after unexpected web process ends, counted over the window's whole life; crash_reloads_
// only ever grows here.
constexpr int kMaxCrashReloads = 3;

// Injected at document start so the bridge exists before any page script runs, and only into top
// frames whose URL matches kAppPages.
void add_user_script(WebKitUserContentManager* content, const std::string& source) {
  UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                              kAppPages, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

// Each window gets its own settings object: scripts run, but the inspector, script-opened windows,
// clipboard access, cross-file access, top-level data URLs and swipe navigation are all off.
ObjectPtr<WebKitSettings> page_settings() {
  ObjectPtr<WebKitSettings> s(webkit_settings_new());
  webkit_settings_set_enable_javascript(s.get(), TRUE);
  webkit_settings_set_enable_developer_extras(s.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s.get(), FALSE);
  webkit_settings_set_javascript_can_access_clipboard(s.get(), FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(s.get(), FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s.get(), FALSE);
  webkit_settings_set_allow_top_navigation_to_data_urls(s.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s.get(), FALSE);
  // A page kept in the back-forward cache would come back with a secret that has been replaced
  // and with listeners the native side dropped when it left; a new document costs little here.
  webkit_settings_set_enable_page_cache(s.get(), FALSE);
  return s;
}

// Example with one 1920x1080 monitor at the origin: an 800x600 window at x=1850 overlaps 70 pixels
// across, below min(120, 800)=120, so the saved position is dropped. A 100-wide window needs its
// whole width of 100 on screen. With no display the answer is false.
bool on_some_monitor(int x, int y, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  const GdkRectangle window{x, y, width, height};
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    GdkRectangle overlap;
    if (gdk_rectangle_intersect(&window, &area, &overlap) &&
        overlap.width >= std::min(kMinVisibleWidth, width) &&
        overlap.height >= std::min(kMinVisibleHeight, height)) {
      return true;
    }
  }
  return false;
}

// Pages get no browser dialogs, permissions, file choosers or downloads of their own: every
// such service goes through the program's commands.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // Only a beforeunload confirm gets an answer, and it is confirmed so the page can always leave;
  // every other dialog is marked handled with nothing shown.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  }
  return TRUE;
}

// Every permission request is denied, whatever it asks for.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Cancelling means the page never receives a file from a chooser.
gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

}  // namespace

// Private: only create builds a WebWindow, so every instance goes through build.
WebWindow::WebWindow(WindowHost& host, std::string label) : host_(host), label_(std::move(label)) {}

std::unique_ptr<WebWindow> WebWindow::create(WindowHost& host, GtkApplication* app,
                                             WebKitWebContext* context, const WindowSpec& spec,
                                             const std::optional<WindowPlacement>& saved) {
  // Plain new because the constructor is private; the object lives on the heap before build, so
  // the `this` pointer handed to every signal stays valid.
  std::unique_ptr<WebWindow> w(new WebWindow(host, spec.label));
  w->build(app, context, spec, saved);
  return w;
}

void WebWindow::build(GtkApplication* app, WebKitWebContext* context, const WindowSpec& spec,
                      const std::optional<WindowPlacement>& saved) {
  // The content manager and its scripts must exist before the view, which takes the manager at
  // construction and loads with it.
  content_.reset(webkit_user_content_manager_new());
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         handler.c_str(), nullptr);
  // The detailed signal name binds this callback to messages for this handler name only.
  g_signal_connect(content_.get(), ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), this);
  // Kept because install_scripts clears every script on each secret renewal and must add this one
  // again.
  init_script_ = spec.init_script;
  install_scripts();

  auto settings = page_settings();
  // Built with g_object_new because web-context and user-content-manager are construct-only
  // properties of the view.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_.get(), "settings",
                                       settings.get(), nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // These three handlers get no user data, so disconnect_all, which matches on this, leaves them
  // connected; they never touch the WebWindow.
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, spec.title.c_str());
  gtk_window_set_decorated(window_, spec.decorations);
  gtk_window_set_keep_above(window_, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, spec.skip_taskbar);
  // The skip_taskbar flag also drives the pager hint.
  gtk_window_set_skip_pager_hint(window_, spec.skip_taskbar);
  if (!spec.focus) gtk_window_set_focus_on_map(window_, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Registering with the application keeps it running while this window exists.
  gtk_application_add_window(app, window_);
  apply_placement(spec, saved);

  // These handlers are connected only after placement has been applied. From here on, geometry and
  // state changes update the fields that placement() reports.
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  webkit_web_view_load_uri(view_, app_uri(spec.page).c_str());

  // Showing the window later maps only the window itself, so the view child is shown here first.
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  // A remembered visible state may show a window that starts hidden; it never hides one.
  if (spec.visible || (saved && saved->visible)) {
    // present raises the window and gives it focus. A plain show maps it, and focus_on_map,
    // already off for these windows, keeps it from taking focus.
    if (spec.focus) {
      gtk_window_present(window_);
    } else {
      gtk_widget_show(GTK_WIDGET(window_));
    }
  }
}

// Example of a resizable window: spec 800x600 with a minimum of 400x300 and a saved size of
// 300x700 gives width max(300,400)=400 and height 700. A fixed-size window ignores the saved size
// and keeps the spec's.
void WebWindow::apply_placement(const WindowSpec& spec,
                                const std::optional<WindowPlacement>& saved) {
  resizable_ = spec.resizable;
  width_ = spec.width;
  height_ = spec.height;
  int min_w = 0, min_h = 0;
  if (spec.min_size) {
    min_w = spec.min_size->first;
    min_h = spec.min_size->second;
    GdkGeometry hints{};
    hints.min_width = min_w;
    hints.min_height = min_h;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // A fixed-size window keeps the size it was made with.
  if (resizable_ && saved) {
    width_ = std::max(saved->width, min_w);
    height_ = std::max(saved->height, min_h);
  }
  if (resizable_) {
    gtk_window_set_default_size(window_, width_, height_);
  } else {
    // A size request on the view makes the unresizable window fit exactly around it.
    gtk_widget_set_size_request(GTK_WIDGET(view_), width_, height_);
    gtk_window_set_resizable(window_, FALSE);
  }

  // A saved position is used only if the window at its chosen size would be visible enough on some
  // monitor. Otherwise it is centered when asked, or placed by the window manager.
  if (saved && saved->position &&
      on_some_monitor(saved->position->first, saved->position->second, width_, height_)) {
    position_ = saved->position;
    gtk_window_move(window_, position_->first, position_->second);
  } else if (spec.centered) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  // Saved decorations override the spec's. Maximize and fullscreen come after the default size, so
  // leaving them returns to width_ and height_.
  if (saved) {
    gtk_window_set_decorated(window_, saved->decorations);
    if (saved->maximized) gtk_window_maximize(window_);
    if (saved->fullscreen) gtk_window_fullscreen(window_);
  }
}

// If the destroy signal already ran, GTK has torn the window down and nothing is left to do.
// Otherwise handlers are cut first, so on_destroy cannot call the host for an object that is being
// deleted.
WebWindow::~WebWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  disconnect_all();
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// Clears the manager before adding the bridge with tokens_.next(), the secret for the next
// document, then the window's own script after it. Already committed documents are not affected.
void WebWindow::install_scripts() {
  webkit_user_content_manager_remove_all_scripts(content_.get());
  add_user_script(content_.get(), bridge_script(tokens_.next()));
  if (!init_script_.empty()) add_user_script(content_.get(), init_script_);
}

// Removes only handlers whose user data is this object.
void WebWindow::disconnect_all() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
}

// Before anything has loaded the URI is null, which counts as not an app page.
bool WebWindow::shows_app_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_app_uri(uri);
}

// Events are dropped while the view shows anything other than an app document.
void WebWindow::deliver_event(std::string_view event, std::string_view payload_json) {
  if (!shows_app_page()) return;
  deliver_to_view(view_, event, payload_json);
}

// Position and size are the last values tracked while not maximized or fullscreen; visibility and
// decorations are read live from GTK.
WindowPlacement WebWindow::placement() const {
  WindowPlacement p;
  p.position = position_;
  p.width = width_;
  p.height = height_;
  p.maximized = maximized_;
  p.fullscreen = fullscreen_;
  p.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  p.decorations = gtk_window_get_decorated(window_);
  return p;
}

void WebWindow::unminimize() {
  gtk_window_deiconify(window_);
}
void WebWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
}
void WebWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}
// Presents only a visible window, so focus never shows a hidden one.
void WebWindow::focus() {
  if (gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_window_present(window_);
}
bool WebWindow::visible() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_));
}
// Destruction reaches on_destroy, and the host then deletes this object, so the caller must not
// use it afterwards.
void WebWindow::destroy() {
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// Skipped while maximized or fullscreen so that placement() keeps the restored geometry. A zero
// width or height leaves the last size in place.
void WebWindow::track_geometry() {
  if (maximized_ || fullscreen_) return;  // keep the size to come back to
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  position_ = std::pair{x, y};
  if (w > 0 && h > 0) {
    width_ = w;
    height_ = h;
  }
}

// Checks run in order: the current URI must be an app page, then read_posted_text checks the
// frame, the size and the token, then the message is parsed. Every path returns TRUE, because the
// responder owns the reply.
gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  // Created before any check so that every refusal can answer the page. alive_ lets the responder
  // drop a reply that arrives after the window is gone.
  auto responder = std::make_shared<ReplyResponder>(self->host_.main_queue(), reply,
                                                    jsc_value_get_context(value), self->alive_);
  if (!self->shows_app_page()) {
    VYX_WARN(kLogTarget, "uygulama dışı sayfadan gelen komut reddedildi",
             log::quoted("label", self->label_));
    responder->reject(json("forbidden origin"));
    return TRUE;
  }
  // Nothing is converted before the frame proved to be the top one and the size passed.
  auto text = read_posted_text(value, self->tokens_.current(), kMaxBridgeMessageBytes);
  if (!text) {
    switch (text.error()) {
      case PostRefusal::NotText:
        responder->reject(json("bridge: malformed message"));
        break;
      case PostRefusal::ForeignFrame:
        VYX_WARN(kLogTarget, "üst çerçeve dışından gelen komut reddedildi",
                 log::quoted("label", self->label_));
        responder->reject(json("forbidden frame"));
        break;
      case PostRefusal::TooLarge:
        responder->reject(json("bridge: message too large"));
        break;
    }
    return TRUE;
  }
  auto message = parse_bridge_message(text->body());
  if (!message) {
    responder->reject(json(message.error()));
    return TRUE;
  }
  // Ownership of the responder passes to the host, which may answer later from the main queue.
  self->host_.on_bridge_message(*self, std::move(message).value(), std::move(responder));
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A null URI is refused like any non-app URI.
      if (uri != nullptr && is_app_uri(uri)) {
        // Sub-frame navigations come here too. The next top-level document's script holds a
        // secret no document had: the script change reaches the web process before this
        // answer does. No sub-frame gets the bridge, so a sub-frame's navigation only makes
        // the secret early.
        if (self->tokens_.renew_for_navigation()) self->install_scripts();
        webkit_policy_decision_use(decision);
      } else {
        VYX_WARN(kLogTarget, "uygulama dışına gezinme reddedildi",
                 log::quoted("label", self->label_),
                 log::display("uri", uri != nullptr ? uri : ""));
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // New-window requests are always ignored; on_create backs this up.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // Something the view cannot show would become a download.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // FALSE leaves supported responses to WebKit's default handling.
      return FALSE;
  }
  return FALSE;
}

// Returning null means WebKit creates no new view.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages never open windows
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->host_.on_page_load(*self, PageLoad::Started);
      break;
    case WEBKIT_LOAD_COMMITTED:
      // A new document: it holds the new secret, the old one stops working, and it listens
      // afresh.
      self->tokens_.document_committed();
      // Listeners registered by the previous document do not carry over.
      self->listeners_.clear();
      break;
    case WEBKIT_LOAD_FINISHED:
      self->host_.on_page_load(*self, PageLoad::Finished);
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

// Cancelled loads, and loads cut short by a policy decision such as a refused navigation, are
// expected and are not logged. Returning FALSE lets WebKit's default handling run.
gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                   gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      !g_error_matches(error, WEBKIT_POLICY_ERROR,
                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    VYX_WARN(kLogTarget, "sayfa yüklenemedi", log::quoted("label", self->label_),
             log::display("uri", uri != nullptr ? uri : ""), log::display("error", error->message));
  }
  return FALSE;
}

// Example: the first three crashes each reload the page; after the fourth the reload is skipped
// and the event is only logged. A termination requested through the API never reloads.
void WebWindow::on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason,
                                          gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  VYX_ERROR(kLogTarget, "web süreci sonlandı", log::quoted("label", self->label_),
            log::num("reason", static_cast<std::int64_t>(reason)));
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && self->crash_reloads_ < kMaxCrashReloads) {
    ++self->crash_reloads_;
    webkit_web_view_reload(view);
  }
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  static_cast<WebWindow*>(self_ptr)->track_geometry();
  return FALSE;
}

// Both flags are recomputed from new_window_state on every event, so clearing a state resets its
// flag.
gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// The guard covers destruction that the destructor started. Disconnecting first stops late
// signals, and the host call must come last because it frees self.
void WebWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  if (self->destroyed_) return;
  self->destroyed_ = true;
  self->disconnect_all();
  self->host_.on_window_destroyed(*self);  // deletes self
}

}  // namespace vyx::platform::gtk
