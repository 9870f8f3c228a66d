/*
 * Builds a full App over the fake platform in a temporary folder, with a session, a fake vault and
 * the records that start-up would set, and lets tests invoke commands through the IPC dispatch.
 * RecordingResponder collects each command's answer: the first resolve or reject becomes the reply
 * and wakes the waiters, and later ones only raise the count.
 */
#include "support/test_app.h"

#include <stdexcept>
#include "app/config.h"
#include "app/kv.h"
#include "desktop/compact.h"
#include "desktop/tray/tray.h"
#include "desktop/update_commands.h"
#include "ipc/dispatch.h"
#include "session/conn.h"
#include "session/lock.h"
#include "session/session.h"
#include "shell/commands.h"
#include "shell/lib.h"

namespace vyx::testing {

void RecordingResponder::resolve(std::string json_text) {
  {
    std::lock_guard lock(mu_);
    ++answers_;
    // Only the first answer is kept; answers_ still counts every call, so a test can see a command
    // answered twice.
    if (!reply_) reply_ = Reply{true, std::move(json_text), {}};
  }
  cv_.notify_all();
}

void RecordingResponder::reject(json value) {
  {
    std::lock_guard lock(mu_);
    ++answers_;
    if (!reply_) reply_ = Reply{false, {}, std::move(value)};
  }
  cv_.notify_all();
}

std::optional<Reply> RecordingResponder::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Returns nullopt when nothing arrived before the time-out.
  cv_.wait_for(lock, timeout, [&] { return reply_.has_value(); });
  return reply_;
}

int RecordingResponder::answers() const {
  std::lock_guard lock(mu_);
  return answers_;
}

TestApp::TestApp(std::string api_base) : TestApp(std::move(api_base), [](AppConfig&) {}) {}

TestApp::TestApp(std::string api_base, const std::function<void(AppConfig&)>& adjust_config)
    : runtime(std::make_unique<Runtime>(2, 2)) {
  platform.data_path = dir / "data";
  platform.log_path = dir / "logs";
  AppConfig config = build_app_config();
  // The caller's changes are applied before App is built, so App only ever sees the adjusted
  // configuration.
  adjust_config(config);
  app = std::make_shared<App>(platform, *runtime, std::move(config));
  (void)platform.create_window(app->config().windows.front());

  auto owned_vault = std::make_unique<FakeVault>();
  vault = owned_vault.get();
  auto session = std::make_shared<Session>();
  session->vault = std::move(owned_vault);
  auto net = make_net_state(api_base);
  // An API base that make_net_state rejects ends construction with that function's error text.
  if (!net) throw std::runtime_error(net.error());
  session->net = std::move(net).value();
  session->app = app.get();
  // Records each requested start under streams_mu_ instead of opening a stream; stream_starts
  // reads the list under the same lock.
  session->start_stream = [this](StreamStart start) {
    std::lock_guard lock(streams_mu_);
    stream_starts_.push_back(std::move(start));
  };

  auto state = std::make_shared<AppState>();
  state->prefs.path = platform.data_path / "prefs.json";
  state->prefs.entries = load_prefs(state->prefs.path);
  state->api_base = api_base;
  state->session = std::move(session);
  state->lock = std::make_shared<LockState>();
  state->conn = std::make_shared<ConnectivityRecord>();
  app->records.app_state = std::move(state);
  register_tray_records(*app);
  app->records.pending_update = std::make_shared<PendingUpdate>();
  app->records.compact = std::make_shared<CompactState>();
}

TestApp::~TestApp() {
  shut_down(*app);
}

std::vector<StreamStart> TestApp::stream_starts() {
  std::lock_guard lock(streams_mu_);
  std::vector<StreamStart> out;
  // Copies only the url, cookie and user agent of each start; the last member is left empty.
  for (auto& s : stream_starts_) out.push_back(StreamStart{s.url, s.cookie, s.user_agent, {}});
  return out;
}

std::optional<Reply> TestApp::invoke(std::string_view command, json args, std::string_view label) {
  auto responder = std::make_shared<RecordingResponder>();
  platform::Invoke inv{std::string(command), std::move(args), std::string(label), responder};
  if (!ipc::invoke_handler(command_table(), app, std::move(inv))) return std::nullopt;
  auto reply = responder->wait();
  // An answer still missing after the time-out becomes a failed Reply whose value is the string
  // "no answer".
  if (!reply) return Reply{false, {}, json("no answer")};
  return reply;
}

}  // namespace vyx::testing
