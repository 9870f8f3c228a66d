/*
 * In-memory platform: run() creates the spec's windows, calls setup, then drains the posted tasks.
 * Window calls, emitted events and the exit code are kept under one mutex for the test side to
 * read. Posted functions run only when drain_posted is called, and outside the lock.
 */
#include "support/fake_platform.h"

#include "app/config.h"

namespace vyx::testing {

int FakePlatform::run(const platform::RunSpec& spec, platform::Callbacks callbacks) {
  // Errors from creating windows are ignored here.
  for (const auto& window : spec.windows) (void)create_window(window);
  // A failing setup returns 1 at once; posted tasks are then not run.
  if (auto ok = callbacks.setup(); !ok) return 1;
  drain_posted();
  // The first exit code recorded, or 0 when none was.
  return exit_code_.value_or(0);
}

void FakePlatform::exit(int code) {
  std::lock_guard lock(mu_);
  // Only the first exit code sticks; exit(3) then exit(5) leaves 3.
  if (!exit_code_) exit_code_ = code;
}

void FakePlatform::restart() {
  // Recorded as a plain exit with code 0.
  exit(0);
}

void FakePlatform::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  posted_.push_back(std::move(fn));
}

// Takes one task at a time and runs it without the lock, so a task may post more; those run in the
// same drain.
void FakePlatform::drain_posted() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (posted_.empty()) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
  }
}

Result<std::filesystem::path> FakePlatform::data_dir() {
  // A set error replaces the path.
  if (data_dir_error) return Err(*data_dir_error);
  return data_path;
}

Result<std::filesystem::path> FakePlatform::log_dir() {
  if (log_dir_error) return Err(*log_dir_error);
  return log_path;
}

Status FakePlatform::create_window(const platform::WindowSpec& spec) {
  std::lock_guard lock(mu_);
  if (create_window_error) return Err(*create_window_error);
  // Labels are unique: a second window with the same label is refused.
  if (windows_.count(spec.label))
    return Err("a window with the label `" + spec.label + "` already exists");
  FakeWindow w;
  w.spec = spec;
  w.visible = spec.visible;
  w.focused = spec.focus;
  // An empty set means the page listens for nothing yet; leaving it unset means every event.
  if (!pages_listen_at_once) w.listening.emplace();
  windows_.emplace(spec.label, std::move(w));
  return {};
}

bool FakePlatform::has_window(std::string_view label) {
  std::lock_guard lock(mu_);
  return windows_.find(label) != windows_.end();
}

namespace {
template <class F>
Status with_window(std::mutex& mu, std::map<std::string, FakeWindow, std::less<>>& windows,
                   std::string_view label, F&& f) {
  // The lock is held while f runs, so f must not call back into the platform.
  std::lock_guard lock(mu);
  auto it = windows.find(label);
  if (it == windows.end()) return Err("window not found");
  f(it->second);
  return {};
}
}  // namespace

Status FakePlatform::unminimize(std::string_view label) {
  return with_window(mu_, windows_, label, [](FakeWindow& w) {
    w.minimized = false;
    w.calls.push_back("unminimize");
  });
}
Status FakePlatform::show(std::string_view label) {
  return with_window(mu_, windows_, label, [](FakeWindow& w) {
    w.visible = true;
    w.calls.push_back("show");
  });
}
Status FakePlatform::hide(std::string_view label) {
  return with_window(mu_, windows_, label, [](FakeWindow& w) {
    w.visible = false;
    w.calls.push_back("hide");
  });
}
Status FakePlatform::focus(std::string_view label) {
  return with_window(mu_, windows_, label, [](FakeWindow& w) {
    w.focused = true;
    w.calls.push_back("focus");
  });
}
Status FakePlatform::destroy(std::string_view label) {
  // An ignored window stays in place while the call reports success.
  if (destroy_ignored && destroy_ignored(label)) return {};
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return Err("window not found");
  windows_.erase(it);
  return {};
}
Result<bool> FakePlatform::is_visible(std::string_view label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return Err("window not found");
  return it->second.visible;
}

void FakePlatform::emit(std::optional<std::string> label, std::string event,
                        std::string payload_json) {
  // Parsed without exceptions: bad JSON gives a discarded value instead of throwing, and the text
  // is kept as sent.
  json parsed = json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  std::lock_guard lock(mu_);
  events_.push_back(
      {std::move(label), std::move(event), std::move(payload_json), std::move(parsed)});
}

bool FakePlatform::listens(std::string_view label, std::string_view event) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  // An unknown window listens for nothing.
  if (it == windows_.end()) return false;
  const auto& listening = it->second.listening;
  return !listening || listening->contains(event);
}

void FakePlatform::page_listens(std::string_view label, std::string_view event) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // A page that already listens for every event is left as it is.
  if (it->second.listening) it->second.listening->emplace(event);
}

std::vector<EmittedEvent> FakePlatform::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<EmittedEvent> FakePlatform::events_named(std::string_view name) const {
  std::vector<EmittedEvent> out;
  // events() takes the lock and copies, so the filtering runs unlocked.
  for (auto& e : events()) {
    if (e.event == name) out.push_back(e);
  }
  return out;
}

void FakePlatform::clear_events() {
  std::lock_guard lock(mu_);
  events_.clear();
}

std::optional<FakeWindow> FakePlatform::window(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  // A copy, so later calls do not change what the test holds.
  return it->second;
}

std::optional<int> FakePlatform::exit_code() const {
  std::lock_guard lock(mu_);
  return exit_code_;
}

}  // namespace vyx::testing
