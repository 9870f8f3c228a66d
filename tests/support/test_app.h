// An App on the fake platform with its records set up as start-up would, for command tests.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_state.h"
#include "session/session.h"
#include "support/fake_platform.h"
#include "support/fake_vault.h"
#include "support/poll.h"
#include "support/temp_dir.h"

namespace vyx::testing {

// What an invoke was answered with.
struct Reply {
  bool ok = false;
  std::string text;  // success: the JSON text
  json value;        // failure: the rejection value (an ApiError object, or a string)
};

class RecordingResponder : public platform::Responder {
 public:
  void resolve(std::string json_text) override;
  void reject(json value) override;
  // Waits up to the time-out for the answer.
  std::optional<Reply> wait(std::chrono::milliseconds timeout = kHangDeadline);
  int answers() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Reply> reply_;
  int answers_ = 0;
};

class TestApp {
 public:
  // The API base defaults to a loopback address where nothing listens.
  explicit TestApp(std::string api_base = "http://127.0.0.1:9/api/v2");
  // With the configuration changed first (update endpoints, keys, ...).
  TestApp(std::string api_base, const std::function<void(AppConfig&)>& adjust_config);
  ~TestApp();

  // Invokes a command as the page of `label` would and waits for its answer; nullopt when the
  // name was not handled.
  std::optional<Reply> invoke(std::string_view command, json args = json::object(),
                              std::string_view label = "main");

  FakePlatform platform;
  TempDir dir;
  std::unique_ptr<Runtime> runtime;
  AppHandle app;
  FakeVault* vault = nullptr;  // owned by the session
  AppState& state() { return *app->records.app_state; }
  Session& session() { return *state().session; }

  // Private stream starts that establish_session asked for, in order.
  std::vector<StreamStart> stream_starts();

 private:
  std::mutex streams_mu_;
  std::vector<StreamStart> stream_starts_;
};

}  // namespace vyx::testing
