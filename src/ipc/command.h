// What a page command is: its arguments, its window guard, the thread it runs on and its body,
// and the table a dispatcher serves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/api_error.h"
#include "app/app.h"
#include "base/result.h"
#include "ipc/ipc_args.h"
#include "runtime/runtime.h"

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
  AsyncBody async_body = nullptr;  // for RunsOn::Runtime
};

// Commands by exact name. It must outlive every invoke dispatched over it.
class CommandTable {
 public:
  explicit CommandTable(std::vector<Command> commands);
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  std::span<const Command> commands() const { return commands_; }
  const Command* find(std::string_view name) const;

 private:
  std::vector<Command> commands_;
  std::unordered_map<std::string_view, const Command*> index_;
};

}  // namespace vyx::ipc
