// The command table of the pages and the one invoke handler.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/api_error.h"
#include "app/app.h"
#include "ipc/ipc_args.h"
#include "platform/platform.h"
#include "base/result.h"

namespace vyx::ipc {

enum class Guard : std::uint8_t { None, Main, MainOrCompact, TrayOnly };
enum class RunsOn : std::uint8_t { EventLoop, Runtime };

// A command's success is JSON text; its failure an ApiError.
using Answer = Result<std::string, ApiError>;

// The answer of a command that has no value.
inline constexpr std::string_view kNullAnswer = "null";
// null, or the failure.
Answer null_or_error(Result<void, ApiError> r);

struct CommandContext {
  AppHandle app;
  std::string label;  // the calling window
};

using SyncBody = Answer (*)(CommandContext& ctx, const Args& args);
using AsyncBody = Task<Answer> (*)(CommandContext ctx, Args args);

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;  // extracted in this order
  Guard guard = Guard::None;
  RunsOn runs_on = RunsOn::EventLoop;
  SyncBody sync_body = nullptr;    // for RunsOn::EventLoop
  AsyncBody async_body = nullptr;  // for RunsOn::Runtime; none yet: "not implemented"
};

// The 33 commands, in table order.
std::span<const Command> command_table();
const Command* find_command(std::string_view name);

// Takes charge of the 33 command names and answers each invoke exactly once; answers false for
// every other name, which the platform refuses as unknown.
bool invoke_handler(const AppHandle& app, platform::Invoke invoke);

}  // namespace vyx::ipc
