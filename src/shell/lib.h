// Start-up of the program and the routines every window feature shares.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/result.h"
#include "net/mod.h"
#include "platform/platform.h"

namespace vyx {

// The value of a QA option: the next argument after the exact flag, or the rest after "flag=".
std::optional<std::filesystem::path> qa_flag_path(const std::vector<std::string>& args,
                                                  std::string_view flag);

struct SetupInputs {
  std::optional<std::filesystem::path> startup_probe_path;
  std::optional<std::filesystem::path> windows_probe_path;
  std::chrono::steady_clock::time_point start;
};

// Runs the program on the platform's event loop with these pages; answers the exit code. `args`
// excludes the program path.
int run(platform::Platform& platform, const std::vector<std::string>& args,
        const assets::AssetStore& pages);

// What the platform needs of the configuration to run the windows showing these pages.
platform::RunSpec run_spec(const AppConfig& config, const assets::AssetStore& pages);

// Resolves the folders, starts logging and creates and registers every process-wide record.
Status setup(const AppHandle& app, const SetupInputs& inputs);

// The HTTP layer for the API base: the parsed base and origin, the client and the compiled
// allowlist. Fails with "base api url: ...", "origin: ..." or "allowlist regex: ...".
Result<std::shared_ptr<NetState>> make_net_state(std::string_view api_base);

// The one way out, taken once the event loop has ended (it delivers nothing more, and answers
// that still come are dropped): the HTTP engines stop, old clients' included, dropping the
// coroutines that wait on them; the stream is told to stop; then the runtime stops, and what it
// still holds is dropped. Afterwards no task and no engine thread is left.
void shut_down(App& app);

// A second launch: bring "main" forward.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace vyx
