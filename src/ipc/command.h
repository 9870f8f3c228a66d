// What a page command is: its arguments, its window guard, the thread it runs on and its body,
// and the table a dispatcher serves.
#pragma once

#include <cstdint>
#include <memory>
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

// The answer of one invoke, given when the work it waits for ends, from any thread. Copies
// share it: the first call answers, later ones do nothing.
class LaterAnswer {
 public:
  explicit LaterAnswer(std::shared_ptr<platform::Responder> responder);
  void operator()(Answer answer) const;

 private:
  struct Once;
  std::shared_ptr<Once> once_;
};

// Sends the answer to the page: the JSON text, or the ApiError as its value.
void send_answer(platform::Responder& responder, Answer answer);

using SyncBody = Answer (*)(CommandContext& ctx, const Args& args);
using AsyncBody = Task<Answer> (*)(CommandContext ctx, Args args);
// Starts its work on the event loop without waiting for it and answers when it ends, e.g. on
// the reply of a desktop service.
using LaterBody = void (*)(CommandContext& ctx, const Args& args, LaterAnswer answer);

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;  // extracted in this order
  Guard guard = Guard::None;
  RunsOn runs_on = RunsOn::EventLoop;
  SyncBody sync_body = nullptr;    // for RunsOn::EventLoop
  AsyncBody async_body = nullptr;  // for RunsOn::Runtime
  LaterBody later_body = nullptr;  // for RunsOn::EventLoop, in place of sync_body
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
