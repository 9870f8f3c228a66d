// What the core asks of the desktop: windows with web views, events to pages, the event loop,
// folders and OS services. One GTK implementation and one fake for tests.
//
// Every method may be called from any thread: work is done on the main (event-loop) thread, and
// a caller off that thread waits for methods that answer something. Never call one that answers
// from the main thread while that thread is blocked.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_util.h"
#include "base/result.h"
#include "platform/clipboard.h"
#include "platform/credential_store.h"
#include "platform/installer.h"
#include "platform/notifier.h"
#include "platform/save_dialog.h"
#include "platform/url_opener.h"

namespace vyx {

namespace assets {
class AssetStore;
}

namespace platform {

class TrayService;

struct WindowSpec {
  std::string label;
  std::string page;  // path and query under the app origin, e.g. "index.html?win=tray"
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<std::pair<int, int>> min_size;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focus = true;
  bool centered = false;
  std::string init_script;  // runs in the top-level document before the page's scripts
  bool operator==(const WindowSpec&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
};

// The answer channel of one invoke. Exactly one of the two is called.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string json_text) = 0;  // the page's promise resolves with it parsed
  virtual void reject(json value) = 0;              // the page's promise rejects with the value
};

struct Invoke {
  std::string command;
  json args;          // the JSON argument object as the page sent it
  std::string label;  // the calling window, as the platform knows it
  std::shared_ptr<Responder> responder;
};

enum class PageLoad { Started, Finished };

// What the platform needs of the program to run its windows.
struct RunSpec {
  std::string identifier;    // the application id: single instance, folders, credential store
  std::string product_name;  // the application's name on the desktop
  std::vector<WindowSpec> windows;      // created when the loop starts, before setup
  std::string content_security_policy;  // sent with every page
  // Windows whose pages may use the built-in commands (events, closing their own window).
  std::vector<std::string> granted_windows;
  const assets::AssetStore* assets = nullptr;  // the pages, served under the app origin
};

// What the program hands to the event loop before it runs.
struct Callbacks {
  // Runs once on the main thread when the loop starts, after the window "main" exists and before
  // any page load or invoke is delivered. An error ends the program.
  std::function<Status()> setup;
  // A second launch handed over its arguments (program path first) and working folder.
  std::function<void(const std::vector<std::string>& args, const std::string& cwd)> second_instance;
  // Answers true when it took charge of the invoke; false leaves it to the platform, which
  // refuses it as an unknown command.
  std::function<bool(Invoke)> invoke;
  std::function<void(std::string_view label, PageLoad event)> page_load;
  // The page of this window started listening for the event.
  std::function<void(std::string_view label, std::string_view event)> listen;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Runs the event loop until the application exits; answers the exit code. A second instance
  // hands over its arguments and answers 0 before any window exists.
  virtual int run(const RunSpec& spec, Callbacks callbacks) = 0;
  // Orderly exit with this code, after the usual clean-up.
  virtual void exit(int code) = 0;
  // Exit clean-up, then the same program is started again.
  virtual void restart() = 0;
  // Runs the function on the main thread, later.
  virtual void post(std::function<void()> fn) = 0;

  virtual Result<std::filesystem::path> data_dir() = 0;
  virtual Result<std::filesystem::path> log_dir() = 0;

  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  virtual Status destroy(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;

  // Sends an event to every window, or to the window with this label. The payload is JSON text
  // (records keep their declared field order). Only pages that listen for it by then receive it.
  virtual void emit(std::optional<std::string> label, std::string event,
                    std::string payload_json) = 0;
  // Whether the page the window with this label shows now listens for the event.
  virtual bool listens(std::string_view label, std::string_view event) = 0;

  // The OS credential store. The default is a store that is not there.
  virtual CredentialStore& credential_store() {
    static UnavailableCredentialStore unavailable;
    return unavailable;
  }

  // The system clipboard (plain text), the default URL handler and the notification service.
  // The defaults are services that are not there.
  virtual Clipboard& clipboard() {
    static UnavailableClipboard unavailable;
    return unavailable;
  }
  virtual UrlOpener& url_opener() {
    static UnavailableUrlOpener unavailable;
    return unavailable;
  }
  virtual Notifier& notifier() {
    static UnavailableNotifier unavailable;
    return unavailable;
  }

  // The notification-area icon and the popover's window requests (platform/tray.h). The
  // default is a desktop without a tray.
  virtual TrayService& tray();

  // The system's save dialog. The default shows none.
  virtual SaveDialog& save_dialog() {
    static UnavailableSaveDialog unavailable;
    return unavailable;
  }

  // Starts verified update packages. The default is a platform without an installer.
  virtual PackageInstaller& installer() {
    static UnavailableInstaller unavailable;
    return unavailable;
  }
};

}  // namespace platform
}  // namespace vyx
