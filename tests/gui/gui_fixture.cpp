// The program on the GTK platform with the fixture page of the GUI tests embedded in place of
// the stand-in page. Besides "main" it opens a "tray" window at start-up, and it answers one
// command of its own, "fixture_emit", which sends a native event so pages can check delivery.
#include <string>
#include <vector>

#include "lib.h"
#include "platform/gtk/gtk_platform.h"

namespace {

using namespace vyx;
using namespace vyx::platform;

WindowSpec tray_spec() {
  WindowSpec spec;
  spec.label = "tray";
  spec.page = "index.html?win=tray";
  spec.title = "VYX Wallet tray";
  spec.width = 320;
  spec.height = 460;
  spec.resizable = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.init_script = "window.__VYX_TRAY__ = true;";
  return spec;
}

// Everything goes to the GTK platform; only the callbacks are wrapped.
class FixturePlatform final : public Platform {
 public:
  explicit FixturePlatform(Platform& inner) : inner_(inner) {}

  int run(const AppConfig& config, Callbacks callbacks) override {
    Callbacks wrapped = callbacks;
    wrapped.setup = [this, setup = callbacks.setup]() -> Status {
      if (auto ok = setup(); !ok) return ok;
      return inner_.create_window(tray_spec());
    };
    wrapped.invoke = [this, invoke = callbacks.invoke](Invoke call) {
      if (call.command != "fixture_emit") return invoke(std::move(call));
      std::optional<std::string> label;
      if (call.args.contains("label") && call.args["label"].is_string()) {
        label = call.args["label"].get<std::string>();
      }
      inner_.emit(label, call.args.value("event", ""),
                  to_compact(call.args.value("payload", json())));
      call.responder->resolve("null");
      return true;
    };
    return inner_.run(config, std::move(wrapped));
  }
  void exit(int code) override { inner_.exit(code); }
  void restart() override { inner_.restart(); }
  void post(std::function<void()> fn) override { inner_.post(std::move(fn)); }
  Result<std::filesystem::path> data_dir() override { return inner_.data_dir(); }
  Result<std::filesystem::path> log_dir() override { return inner_.log_dir(); }
  Status create_window(const WindowSpec& spec) override { return inner_.create_window(spec); }
  bool has_window(std::string_view label) override { return inner_.has_window(label); }
  Status unminimize(std::string_view label) override { return inner_.unminimize(label); }
  Status show(std::string_view label) override { return inner_.show(label); }
  Status hide(std::string_view label) override { return inner_.hide(label); }
  Status focus(std::string_view label) override { return inner_.focus(label); }
  Status destroy(std::string_view label) override { return inner_.destroy(label); }
  Result<bool> is_visible(std::string_view label) override { return inner_.is_visible(label); }
  void emit(std::optional<std::string> label, std::string event, std::string payload) override {
    inner_.emit(std::move(label), std::move(event), std::move(payload));
  }
  CredentialStore& credential_store() override { return inner_.credential_store(); }

 private:
  Platform& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  vyx::platform::gtk::GtkPlatform gtk(argc, argv);
  FixturePlatform platform(gtk);
  return vyx::run(platform, std::vector<std::string>(argv + 1, argv + argc));
}
