/*
 * Runs the desktop on a GtkApplication and drives it from registration to teardown. `run`
 * registers for single instance. A second launch hands its command line to the running instance,
 * over D-Bus or through a local claim when there is no session bus. The primary's first local
 * command line calls `start_loop`, which sets up signals, icon, window state and the web context,
 * creates the windows and calls setup. Work that arrives before setup is done (bridge messages,
 * page loads, second-instance hand-overs, a deferred warning) waits in `until_ready_`. Public
 * window calls reach `windows_` through `queue_` on the main thread. `quit_now` and `shutdown`
 * save placements, and `fail_start` drops them.
 */
#include "platform/gtk/gtk_platform.h"

#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "base/file_io.h"
#include "log/log.h"
#include "platform/gtk/desktop_services.h"
#include "platform/gtk/glib_log_bridge.h"
#include "platform/gtk/gtk_log.h"
#include "platform/gtk/icon_data.h"
#include "platform/gtk/package_installer.h"
#include "platform/gtk/paths.h"
#include "platform/gtk/scheme.h"
#include "platform/gtk/secret_store.h"

namespace vyx::platform::gtk {

namespace {

constexpr std::string_view kStopped = "event loop stopped";
constexpr std::string_view kNotFound = "window not found";

// Reads the /proc/self/exe link, so `exe_path_` names the running file whatever argv[0] says; for
// example "/opt/app/bin (deleted)" becomes "/opt/app/bin".
std::string own_executable(const std::vector<std::string>& argv) {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // An update may have replaced the file we run from: start the new one at the same path.
  constexpr std::string_view deleted = " (deleted)";
  if (!ec && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  // If the link cannot be read, falls back to argv[0], or to an empty string when there is no
  // argument at all.
  if (ec || path.empty()) path = argv.empty() ? std::string() : argv.front();
  return path;
}

}  // namespace

// `argv_` is declared before `exe_path_`, so it is already filled when `own_executable` reads it.
GtkPlatform::GtkPlatform(int argc, char** argv)
    : argv_(argv, argv + argc), exe_path_(own_executable(argv_)) {}

GtkPlatform::~GtkPlatform() {
  shutdown();
}

// Returns 1 when registration or the local claim fails, 0 when a local claim handed this launch
// over, the primary's answer when remote, and otherwise `exit_code_` as set by `quit_now` or
// `fail_start`.
int GtkPlatform::run(const RunSpec& spec, Callbacks callbacks) {
  spec_ = spec;
  callbacks_ = std::move(callbacks);
  // The callbacks hold the program's records: let them go before returning, while the
  // caller's runtime still exists.
  struct Release {
    GtkPlatform& p;
    // Runs on every return path, the early returns included.
    ~Release() {
      p.callbacks_ = {};
      p.until_ready_.clear();
    }
  } release{*this};
  register_glib_log_bridge();
  // The X11 window class then is the application id, as the Wayland app id and the desktop
  // entry's name are, whatever name the program was started by.
  g_set_prgname(spec_.identifier.c_str());
  g_set_application_name(spec_.product_name.c_str());

  app_.reset(gtk_application_new(spec_.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  GApplication* gapp = G_APPLICATION(app_.get());
  ErrorPtr error;
  // Registration decides whether this process is the primary or a remote whose `g_application_run`
  // only forwards its command line.
  if (!g_application_register(gapp, nullptr, error.out())) {
    std::cerr << "single instance: " << error_text(error) << '\n';
    return 1;
  }
  const bool remote = g_application_get_is_remote(gapp);
  // Without a session bus every launch registers as its own primary.
  if (!remote && g_application_get_dbus_connection(gapp) == nullptr) {
    // True means a running instance took this launch. A null `local_instance_` afterwards means
    // the claim failed; otherwise this process now serves later launches.
    auto handed_over = claim_local_instance();
    if (handed_over) return 0;
    if (!local_instance_) return 1;
  }

  g_signal_connect(gapp, "command-line", G_CALLBACK(on_command_line), this);
  std::vector<std::string> copy = argv_;  // GLib may rewrite the array it is given
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  // Emits "command-line", which `on_command_line` turns into the start of the loop; returns once
  // the application quits.
  const int status = g_application_run(gapp, static_cast<int>(copy.size()), args.data());
  if (remote) return status;  // the running instance's answer to our hand-over
  // Runs before `exit_code_` is read, so windows are gone and placements saved as the run ends.
  shutdown();
  return exit_code_;
}

// Returns true only for a hand-over; both a failure and a won claim return false, and they differ
// by `local_instance_`.
bool GtkPlatform::claim_local_instance() {
  auto dir = runtime_dir();
  if (!dir) {
    std::cerr << dir.error() << '\n';
    return false;
  }
  Handover self;
  self.args = argv_;
  std::error_code ec;
  // On failure `ec` is set and the working directory goes out empty.
  self.cwd = std::filesystem::current_path(ec).string();
  auto claim = InstanceClaim::claim(dir.value(), spec_.identifier, self, [this](Handover h) {
    // Each hand-over goes through `queue_`, so `deliver_second_instance` runs as work of the main
    // loop.
    queue_.post([this, h = std::move(h)]() mutable {
      deliver_second_instance(std::move(h.args), std::move(h.cwd));
    });
  });
  if (!claim) {
    std::cerr << claim.error() << '\n';
    return false;
  }
  if (claim->handed_over()) return true;
  local_instance_ = std::move(claim->server);
  return false;
}

int GtkPlatform::on_stop_signal(gpointer self) {
  static_cast<GtkPlatform*>(self)->quit_now(0);
  // The source stays installed; repeated signals are harmless because `quit_now` returns at once
  // once `quitting_` is set.
  return G_SOURCE_CONTINUE;
}

int GtkPlatform::on_command_line(GApplication*, GApplicationCommandLine* cmdline,
                                 gpointer self_ptr) {
  auto* self = static_cast<GtkPlatform*>(self_ptr);
  // A command line from a second launch is passed on and does not restart the loop.
  if (g_application_command_line_get_is_remote(cmdline)) {
    int argc = 0;
    StrvPtr argv(g_application_command_line_get_arguments(cmdline, &argc));
    std::vector<std::string> args(argv.get(), argv.get() + argc);
    const char* cwd = g_application_command_line_get_cwd(cmdline);
    self->deliver_second_instance(std::move(args), cwd != nullptr ? cwd : "");
    return 0;
  }
  // `started_` makes only the first local command line start the loop.
  if (!self->started_) {
    self->started_ = true;
    self->start_loop();
  }
  return 0;
}

void GtkPlatform::start_loop() {
  // Opened first, so posts and calls made by the setup below are served.
  queue_.open();
  // A termination request is an orderly exit, so the window state is kept.
  signal_sources_[0] = g_unix_signal_add(SIGTERM, &GtkPlatform::on_stop_signal, this);
  signal_sources_[1] = g_unix_signal_add(SIGINT, &GtkPlatform::on_stop_signal, this);
  set_default_icon();
  if (auto dir = data_dir()) {
    state_ = std::make_unique<WindowStateStore>(dir.value() / std::string(kWindowStateFile));
    state_->load();
  }
  prepare_web_context();

  // Stops at the first window that cannot be made; setup is never called in that case.
  for (const auto& window : spec_.windows) {
    if (auto created = create_window_now(window); !created) {
      fail_start(created.error());
      return;
    }
  }
  if (callbacks_.setup) {
    if (auto ok = callbacks_.setup(); !ok) {
      fail_start(ok.error());
      return;
    }
  }
  ready_ = true;
  // Moved out before the drain: functions that reach `when_ready` while it runs see `ready_` true
  // and run at once, instead of appending to the list being iterated.
  auto waiting = std::move(until_ready_);
  until_ready_.clear();
  for (auto& fn : waiting) fn();
}

void GtkPlatform::fail_start(const std::string& message) {
  std::cerr << message << '\n';
  // Also keeps `on_window_destroyed` from saving the placement of each window destroyed below.
  quitting_ = true;  // nothing of this run is worth remembering
  exit_code_ = 1;
  std::vector<std::string> labels;
  // Labels are copied first and each is looked up again, so a window that is already gone is
  // skipped and the map is not walked while windows are destroyed.
  for (const auto& [label, w] : windows_) labels.push_back(label);
  for (const auto& label : labels) {
    if (auto* w = find(label)) w->destroy();
  }
  g_application_quit(G_APPLICATION(app_.get()));
}

void GtkPlatform::when_ready(std::function<void()> fn) {
  if (ready_) {
    fn();
  } else {
    until_ready_.push_back(std::move(fn));
  }
}

void GtkPlatform::deliver_second_instance(std::vector<std::string> args, std::string cwd) {
  // Deferred until setup has finished, so the callback sees a program that is ready.
  when_ready([this, args = std::move(args), cwd = std::move(cwd)] {
    VYX_INFO(kLogTarget, "ikinci açılış devredildi", log::unum("args", args.size()),
             log::display("cwd", cwd));
    if (callbacks_.second_instance) callbacks_.second_instance(args, cwd);
  });
}

void GtkPlatform::prepare_web_context() {
  std::string data, cache;
  // If the data folder cannot be resolved, "base-data-directory" is given null and WebKit picks
  // its own. The cache always sits under the user cache folder, at <identifier>/webview.
  if (auto dir = gtk::data_dir(spec_.identifier)) {
    // WebKit makes its folders with the usual mode; the page's storage is the user's alone.
    const auto webview = dir.value() / "webview";
    (void)create_private_dirs(webview);
    data = webview.string();
  }
  cache = (std::filesystem::path(g_get_user_cache_dir()) / spec_.identifier / "webview").string();
  ObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
      data.empty() ? nullptr : data.c_str(), "base-cache-directory", cache.c_str(), nullptr)));
  context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  register_app_scheme(context_.get(), spec_.content_security_policy, *spec_.assets);
  // Files reach the disk only through the program's export commands.
  g_signal_connect(context_.get(), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
}

void GtkPlatform::set_default_icon() {
  GList* list = nullptr;
  for (const auto& icon : embedded_icons()) {
    // A failed loader, a write or close error, or a missing image skips just that icon.
    ObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) continue;
    const bool ok = gdk_pixbuf_loader_write(loader.get(), icon.png, icon.png_size, nullptr) &&
                    gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    // The loader owns its pixbuf and is freed at the end of this turn, so the list keeps its own
    // reference, released once GTK has been given the list.
    if (pixbuf != nullptr) list = g_list_append(list, g_object_ref(pixbuf));
  }
  if (list == nullptr) {
    // Logging starts in setup; say it then.
    until_ready_.push_back([] { VYX_WARN(kLogTarget, "varsayılan pencere simgesi okunamadı"); });
    return;
  }
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

bool GtkPlatform::granted(std::string_view label) const {
  const auto& windows = spec_.granted_windows;
  // An exact label match; an empty granted list denies every window.
  return std::find(windows.begin(), windows.end(), label) != windows.end();
}

void GtkPlatform::on_bridge_message(WebWindow& window, BridgeMessage message,
                                    std::shared_ptr<Responder> responder) {
  if (!ready_) {
    // Queued by label, not by window: the window may be destroyed before setup ends, and then the
    // page gets "window not found".
    until_ready_.push_back(
        [this, label = window.label(), message = std::move(message), responder]() mutable {
          if (auto* w = find(label)) {
            on_bridge_message(*w, std::move(message), std::move(responder));
          } else {
            responder->reject(json(std::string(kNotFound)));
          }
        });
    return;
  }
  const std::string& label = window.label();
  switch (message.kind) {
    case BridgeMessage::Kind::Invoke: {
      Invoke invoke{message.command, std::move(message.args), label, responder};
      // The callback returns true when it takes the command and the responder; otherwise the page
      // gets "command <name> not found".
      const bool taken = callbacks_.invoke && callbacks_.invoke(std::move(invoke));
      if (!taken) responder->reject(json("command " + message.command + " not found"));
      return;
    }
    case BridgeMessage::Kind::Listen:
    case BridgeMessage::Kind::Unlisten: {
      const bool listen = message.kind == BridgeMessage::Kind::Listen;
      // Only windows named in `granted_windows` may listen, unlisten or close.
      if (!granted(label)) {
        VYX_WARN(kLogTarget, "olay dinleme bu pencereye izinli değil", log::quoted("label", label));
        responder->reject(json(std::string(listen ? "event.listen" : "event.unlisten") +
                               " not allowed on window " + label));
        return;
      }
      if (listen) {
        window.add_listener(message.event);
        if (callbacks_.listen) callbacks_.listen(label, message.event);
      } else {
        window.remove_listener(message.event);
      }
      responder->resolve("null");
      return;
    }
    case BridgeMessage::Kind::Close: {
      if (!granted(label)) {
        VYX_WARN(kLogTarget, "pencere kapatma bu pencereye izinli değil",
                 log::quoted("label", label));
        responder->reject(json("window.close not allowed on window " + label));
        return;
      }
      // The reply is resolved first, and the destroy is posted to a later turn rather than run
      // inside this window's own message handling. The label is looked up again then, in case the
      // window went away meanwhile.
      responder->resolve("null");
      queue_.post([this, label] {
        if (auto* w = find(label)) w->destroy();
      });
      return;
    }
  }
}

void GtkPlatform::on_page_load(WebWindow& window, PageLoad event) {
  when_ready([this, label = window.label(), event] {
    if (callbacks_.page_load) callbacks_.page_load(label, event);
  });
}

void GtkPlatform::on_window_destroyed(WebWindow& window) {
  // Skipped while quitting: `quit_now` and `shutdown` have already saved all placements, and
  // `fail_start` wants none kept.
  if (state_ && !quitting_) {
    state_->put(window.label(), window.placement());
    if (auto saved = state_->save(); !saved) {
      VYX_WARN(kLogTarget, "pencere durumu kaydedilemedi", log::display("error", saved.error()));
    }
  }
  // Nothing of `window` may be used after this erase.
  windows_.erase(window.label());  // deletes the window
}

// With `write` false the placements are only recorded in memory.
void GtkPlatform::save_placements(bool write) {
  if (!state_) return;
  for (const auto& [label, w] : windows_) state_->put(label, w->placement());
  if (!write) return;
  if (auto saved = state_->save(); !saved) {
    VYX_WARN(kLogTarget, "pencere durumu kaydedilemedi", log::display("error", saved.error()));
  }
}

void GtkPlatform::quit_now(int code) {
  // Idempotent, so a second signal or exit request keeps the first exit code.
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  save_placements(true);
  g_application_quit(G_APPLICATION(app_.get()));
}

void GtkPlatform::shutdown() {
  // `app_` is reset at the end, so a second call (from `run`, then from the destructor) does
  // nothing.
  if (!app_) return;
  // Covers a loop that ended without `quit_now`. Setting `quitting_` then keeps the window
  // destroys below from saving one placement at a time.
  if (started_ && !quitting_) {
    quitting_ = true;
    save_placements(true);
  }
  quitting_ = true;
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  for (const auto& label : labels) {
    if (auto* w = find(label)) w->destroy();
  }
  save_dialog_.close();
  queue_.close();
  for (unsigned& source : signal_sources_) {
    if (source != 0) g_source_remove(source);
    source = 0;
  }
  local_instance_.reset();
  context_.reset();
  app_.reset();  // releases the bus name, so a restart becomes the primary again
}

void GtkPlatform::exit(int code) {
  // From another thread the quit is posted to the loop instead of run in place.
  if (queue_.on_main_thread()) {
    quit_now(code);
  } else {
    queue_.post([this, code] { quit_now(code); });
  }
}

void GtkPlatform::restart() {
  // Set before exiting; `exec_restart_if_requested` reads it after `run` has returned.
  restart_requested_ = true;
  exit(0);
}

void GtkPlatform::exec_restart_if_requested() {
  if (!restart_requested_) return;
  std::vector<char*> args;
  // `execv` needs mutable `char*`, so a copy of the arguments is used, ending with the required
  // null.
  std::vector<std::string> copy = argv_;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  ::execv(exe_path_.c_str(), args.data());
  // Reached only when `execv` failed; `errno` tells why.
  std::cerr << "restart: " << std::strerror(errno) << '\n';
}

void GtkPlatform::post(std::function<void()> fn) {
  (void)queue_.post(std::move(fn));
}

Result<std::filesystem::path> GtkPlatform::data_dir() {
  auto dir = gtk::data_dir(spec_.identifier);
  // Preferences, window state, logs and the web view's storage: the user's alone, also when an
  // earlier version left the folder open to others. A failure shows at the first write.
  if (dir) (void)create_private_dirs(dir.value());
  return dir;
}

PackageInstaller& GtkPlatform::installer() {
  return linux_package_installer();
}

CredentialStore& GtkPlatform::credential_store() {
  // `call_once` makes the store exactly once, even when several threads ask at the same time.
  std::call_once(secrets_once_, [this] { secrets_ = make_secret_service_store(spec_.identifier); });
  return *secrets_;
}

DesktopServices& GtkPlatform::desktop() {
  std::call_once(desktop_once_, [this] {
    desktop_ = std::make_unique<DesktopServices>(queue_, spec_.identifier);
  });
  return *desktop_;
}
Clipboard& GtkPlatform::clipboard() {
  return desktop().clipboard;
}
UrlOpener& GtkPlatform::url_opener() {
  return desktop().opener;
}
Notifier& GtkPlatform::notifier() {
  return desktop().notifier;
}

Result<std::filesystem::path> GtkPlatform::log_dir() {
  return gtk::log_dir(spec_.identifier);
}

std::string GtkPlatform::bridge_token(std::string_view label) {
  WebWindow* w = find(label);
  return w != nullptr ? w->bridge_token() : std::string();
}

WebWindow* GtkPlatform::find(std::string_view label) {
  auto it = windows_.find(label);
  // The `std::less<>` comparator lets a `string_view` be looked up without building a
  // `std::string`.
  return it == windows_.end() ? nullptr : it->second.get();
}

Status GtkPlatform::create_window_now(const WindowSpec& spec) {
  // Fails with "event loop stopped" before start or once quitting, and on an empty or duplicate
  // label. A saved placement under the same label, if any, goes to the new window.
  if (!started_ || quitting_) return Err(std::string(kStopped));
  if (spec.label.empty()) return Err("a window needs a label");
  if (find(spec.label) != nullptr) {
    return Err("a window with the label `" + spec.label + "` already exists");
  }
  std::optional<WindowPlacement> saved;
  if (state_) saved = state_->get(spec.label);
  windows_.emplace(spec.label, WebWindow::create(*this, app_.get(), context_.get(), spec, saved));
  return {};
}

Status GtkPlatform::create_window(const WindowSpec& spec) {
  // Runs on the main thread and hands back its result; an empty result means the queue no longer
  // runs work, reported as "event loop stopped".
  auto r = queue_.call([&] { return create_window_now(spec); });
  return r ? std::move(*r) : Status(Err(std::string(kStopped)));
}

Status GtkPlatform::with_window(std::string_view label, std::function<void(WebWindow&)> fn) {
  auto r = queue_.call([&]() -> Status {
    WebWindow* w = find(label);
    if (w == nullptr) return Err(std::string(kNotFound));
    fn(*w);
    return {};
  });
  return r ? std::move(*r) : Status(Err(std::string(kStopped)));
}

bool GtkPlatform::has_window(std::string_view label) {
  // An event loop that has stopped answers false.
  return queue_.call([&] { return find(label) != nullptr; }).value_or(false);
}

Status GtkPlatform::unminimize(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.unminimize(); });
}
Status GtkPlatform::show(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.show(); });
}
Status GtkPlatform::hide(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.hide(); });
}
Status GtkPlatform::focus(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.focus(); });
}
Status GtkPlatform::destroy(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.destroy(); });
}

Result<bool> GtkPlatform::is_visible(std::string_view label) {
  auto r = queue_.call([&]() -> Result<bool> {
    WebWindow* w = find(label);
    if (w == nullptr) return Err(std::string(kNotFound));
    return w->visible();
  });
  return r ? std::move(*r) : Result<bool>(Err(std::string(kStopped)));
}

bool GtkPlatform::listens(std::string_view label, std::string_view event) {
  return queue_
      .call([&] {
        WebWindow* w = find(label);
        return w != nullptr && w->listens(event);
      })
      .value_or(false);
}

void GtkPlatform::emit(std::optional<std::string> label, std::string event,
                       std::string payload_json) {
  // Checked before posting, so a bad name or payload never reaches a page.
  if (!valid_event_name(event)) {
    VYX_WARN(kLogTarget, "geçersiz olay adı gönderilmedi", log::quoted("event", event));
    return;
  }
  if (!is_valid_utf8(payload_json)) {
    VYX_WARN(kLogTarget, "olay yükü geçerli UTF-8 değil; gönderilmedi",
             log::quoted("event", event));
    return;
  }
  (void)queue_.post(
      [this, label = std::move(label), event = std::move(event), text = std::move(payload_json)] {
        // With no label every listening window gets the event; with the label "main", only the
        // window "main" gets it, and only if it listens.
        for (const auto& [l, w] : windows_) {
          if ((!label || *label == l) && w->listens(event)) w->deliver_event(event, text);
        }
      });
}

}  // namespace vyx::platform::gtk
