// The program on the GTK platform with a test page folder embedded (the fixture page, or the
// stand-in page itself), for the GUI tests and the web view benchmarks. After set-up it opens
// the extra windows listed as JSON in VYX_FIXTURE_WINDOWS ([{"label", "page", "init", "width",
// "height", "granted"}]; a granted window may use the built-in commands, events included). It
// answers commands of its own:
//   "fixture_emit" sends a native event;
//   "fixture_stream" sends "count" events "event" ({"n": 1, 2, ...}) to the window "label", one
//     every "every_ms" milliseconds, from the main loop;
//   "fixture_token" answers the secret the calling window's page holds now (a page that plays
//     one which got hold of it);
//   "fixture_stall" with "op" "start" starts a timer on the main loop that records its longest
//     gap; "read" answers {"maxMs", "ticks"} since the last read and starts over;
//   "fixture_restart" restarts the program;
//   "fixture_answer_later" answers null from another thread after "ms" milliseconds, and then
//     writes "fixture: answered later" to stderr;
//   "fixture_gate" answers null once the program has had a SIGUSR2, at once from then on;
//     a call that has to wait writes "fixture: at the gate" to stderr.
// Every qa_ready report is also written to stderr as "fixture: qa_ready <label> <what>".
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assets/asset_store.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/tray.h"
#include "shell/lib.h"

namespace {

using namespace vyx;
using namespace vyx::platform;

json extra_window_list() {
  const char* text = std::getenv("VYX_FIXTURE_WINDOWS");
  return text == nullptr ? json::array() : json::parse(text);
}

std::vector<WindowSpec> extra_windows() {
  std::vector<WindowSpec> out;
  for (const json& w : extra_window_list()) {
    WindowSpec spec;
    spec.label = w.at("label").get<std::string>();
    spec.page = w.at("page").get<std::string>();
    spec.title = "VYX Wallet " + spec.label;
    spec.width = w.value("width", 400);
    spec.height = w.value("height", 500);
    spec.init_script = w.value("init", "");
    out.push_back(std::move(spec));
  }
  return out;
}

// Events sent from a main-loop timer, which owns the stream.
struct EventStream {
  Platform* platform;
  std::string label;
  std::string event;
  std::int64_t count;
  std::int64_t sent = 0;

  static void start(EventStream* stream, unsigned every_ms) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, std::max(every_ms, 1u), &EventStream::tick, stream,
                       [](gpointer p) { delete static_cast<EventStream*>(p); });
  }
  static gboolean tick(gpointer self_ptr) {
    auto* self = static_cast<EventStream*>(self_ptr);
    ++self->sent;
    self->platform->emit(self->label, self->event, to_compact(json{{"n", self->sent}}));
    return self->sent < self->count ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
};

// The longest time the main loop took between two ticks of a 1 ms timer: how long it was busy
// with one thing. Ticks at high priority, so they come first whenever the loop is free.
class StallMeter {
 public:
  StallMeter() = default;
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;
  ~StallMeter() {
    if (source_ != 0) g_source_remove(source_);
  }
  void start() {
    if (source_ != 0) return;
    last_ = Clock::now();
    source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallMeter::tick, this, nullptr);
  }
  json read() {
    json out{{"maxMs", std::chrono::duration<double, std::milli>(max_).count()}, {"ticks", ticks_}};
    max_ = {};
    ticks_ = 0;
    return out;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static gboolean tick(gpointer self_ptr) {
    auto* self = static_cast<StallMeter*>(self_ptr);
    const auto now = Clock::now();
    self->max_ = std::max(self->max_, now - self->last_);
    self->last_ = now;
    ++self->ticks_;
    return G_SOURCE_CONTINUE;
  }

  unsigned source_ = 0;
  Clock::time_point last_;
  Clock::duration max_{};
  std::int64_t ticks_ = 0;
};

// Where a page waits for the test: open once the program has had a SIGUSR2 (SIGUSR1 is
// JavaScriptCore's).
class Gate {
 public:
  Gate() : source_(g_unix_signal_add(SIGUSR2, &Gate::on_signal, this)) {}
  ~Gate() { g_source_remove(source_); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void pass(std::shared_ptr<Responder> responder) {
    if (open_) return responder->resolve("null");
    waiting_.push_back(std::move(responder));
    std::cerr << "fixture: at the gate" << std::endl;
  }

 private:
  static gboolean on_signal(gpointer self_ptr) {
    auto* self = static_cast<Gate*>(self_ptr);
    self->open_ = true;
    for (auto& responder : std::exchange(self->waiting_, {})) responder->resolve("null");
    return G_SOURCE_CONTINUE;
  }

  unsigned source_;
  bool open_ = false;
  std::vector<std::shared_ptr<Responder>> waiting_;
};

// Everything goes to the GTK platform; only the callbacks are wrapped.
class FixturePlatform final : public Platform {
 public:
  explicit FixturePlatform(gtk::GtkPlatform& inner) : inner_(inner) {}

  int run(const RunSpec& given, Callbacks callbacks) override {
    RunSpec spec = given;
    for (const json& w : extra_window_list()) {
      if (w.value("granted", false)) spec.granted_windows.push_back(w.at("label"));
    }
    Callbacks wrapped = callbacks;
    wrapped.setup = [this, setup = callbacks.setup]() -> Status {
      if (auto ok = setup(); !ok) return ok;
      for (const auto& spec : extra_windows()) {
        if (auto made = inner_.create_window(spec); !made) return made;
      }
      return {};
    };
    wrapped.invoke = [this, invoke = callbacks.invoke](Invoke call) {
      if (call.command == "qa_ready") {
        std::cerr << "fixture: qa_ready " << call.label << ' ' << call.args.value("what", "")
                  << std::endl;
      } else if (call.command == "fixture_emit") {
        std::optional<std::string> label;
        if (call.args.contains("label") && call.args["label"].is_string()) {
          label = call.args["label"].get<std::string>();
        }
        inner_.emit(label, call.args.value("event", ""),
                    to_compact(call.args.value("payload", json())));
        call.responder->resolve("null");
        return true;
      } else if (call.command == "fixture_stream") {
        EventStream::start(
            new EventStream{&inner_, call.args.value("label", ""), call.args.value("event", ""),
                            call.args.value("count", 1)},
            call.args.value("every_ms", 1u));
        call.responder->resolve("null");
        return true;
      } else if (call.command == "fixture_token") {
        call.responder->resolve(to_compact(json(inner_.bridge_token(call.label))));
        return true;
      } else if (call.command == "fixture_stall") {
        if (call.args.value("op", "") == "start") stall_.start();
        call.responder->resolve(to_compact(stall_.read()));
        return true;
      } else if (call.command == "fixture_answer_later") {
        const auto delay = std::chrono::milliseconds(call.args.value("ms", 0));
        std::thread([delay, responder = std::move(call.responder)] {
          std::this_thread::sleep_for(delay);
          responder->resolve("null");
          std::cerr << "fixture: answered later\n" << std::flush;
        }).detach();
        return true;
      } else if (call.command == "fixture_gate") {
        gate_.pass(std::move(call.responder));
        return true;
      } else if (call.command == "fixture_restart") {
        call.responder->resolve("null");
        inner_.restart();
        return true;
      }
      return invoke(std::move(call));
    };
    return inner_.run(spec, std::move(wrapped));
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
  bool listens(std::string_view label, std::string_view event) override {
    return inner_.listens(label, event);
  }
  CredentialStore& credential_store() override { return inner_.credential_store(); }
  Clipboard& clipboard() override { return inner_.clipboard(); }
  UrlOpener& url_opener() override { return inner_.url_opener(); }
  Notifier& notifier() override { return inner_.notifier(); }
  TrayService& tray() override { return inner_.tray(); }

 private:
  gtk::GtkPlatform& inner_;
  StallMeter stall_;
  Gate gate_;
};

}  // namespace

int main(int argc, char** argv) {
  vyx::platform::gtk::GtkPlatform gtk(argc, argv);
  FixturePlatform platform(gtk);
  const int code = vyx::run(platform, std::vector<std::string>(argv + 1, argv + argc),
                            vyx::assets::embedded_assets());
  gtk.exec_restart_if_requested();
  return code;
}
