/*
 * Routes an invoke to its command: arguments are extracted first, then the window guard is
 * applied, then the body runs. Runtime commands do all three inside a spawned coroutine and answer
 * from there; event-loop commands run synchronously, or hand a once-only answer to a later body.
 * Exceptions thrown by bodies become bridge errors.
 */
#include "ipc/dispatch.h"

#include <optional>

#include "ipc/window_guard.h"

namespace vyx::ipc {

namespace {

Result<void, ApiError> apply_guard(Guard guard, std::string_view label) {
  switch (guard) {
    case Guard::None:
      return {};
    case Guard::Main:
      return require_main(label);
    case Guard::MainOrCompact:
      return require_window(label, {"main", kCompactWindowLabel});
    case Guard::TrayOnly:
      return require_window(label, {kTrayWindowLabel});
  }
  return {};
}

Answer run_sync(const Command& cmd, CommandContext& ctx, const Args& args) {
  if (auto allowed = apply_guard(cmd.guard, ctx.label); !allowed) return Err(allowed.error());
  try {
    return cmd.sync_body(ctx, args);
  } catch (const std::exception& e) {
    return Err(ApiError::bridge(e.what()));
  }
}

Task<void> run_async(const Command& cmd, AppHandle app, platform::Invoke invoke) {
  // The responder is copied out before invoke is taken apart, since its args and label are moved
  // away below.
  auto responder = invoke.responder;
  auto args = extract_args(cmd.name, cmd.args, std::move(invoke.args));
  if (!args) {
    responder->reject(json(args.error()));
    co_return;
  }
  CommandContext ctx{std::move(app), std::move(invoke.label)};
  // Every branch below assigns it before it is sent.
  std::optional<Answer> result;
  if (auto allowed = apply_guard(cmd.guard, ctx.label); !allowed) {
    result = Err(allowed.error());
  } else {
    try {
      // The context and arguments move into the body's own coroutine frame, since the body takes
      // them by value.
      result = co_await cmd.async_body(std::move(ctx), std::move(args).value());
    } catch (const std::exception& e) {
      result = Err(ApiError::bridge(e.what()));
    }
  }
  send_answer(*responder, std::move(*result));
}

void run_later(const Command& cmd, CommandContext& ctx, const Args& args, LaterAnswer answer) {
  if (auto allowed = apply_guard(cmd.guard, ctx.label); !allowed)
    return answer(Err(allowed.error()));
  try {
    cmd.later_body(ctx, args, answer);
  } catch (const std::exception& e) {
    answer(Err(ApiError::bridge(e.what())));  // nothing when the body had answered already
  }
}

}  // namespace

const Command* find_command(const CommandTable& table, std::string_view name) {
  return table.find(name);
}

bool invoke_handler(const CommandTable& table, const AppHandle& app, platform::Invoke invoke) {
  const Command* cmd = find_command(table, invoke.command);
  if (cmd == nullptr) return false;
  if (cmd->runs_on == RunsOn::Runtime) {
    // Returns at once; the spawned coroutine answers the invoke itself.
    app->runtime().spawn(run_async(*cmd, app, std::move(invoke)));
    return true;
  }
  auto args = extract_args(cmd->name, cmd->args, std::move(invoke.args));
  if (!args) {
    // The refusal text goes to the page as a JSON string.
    invoke.responder->reject(json(args.error()));
    return true;
  }
  CommandContext ctx{app, std::move(invoke.label)};
  if (cmd->later_body != nullptr) {
    // The body gets its own copy of the answer; a guard refusal or an exception answers through
    // the same once-only state.
    run_later(*cmd, ctx, args.value(), LaterAnswer(std::move(invoke.responder)));
  } else {
    send_answer(*invoke.responder, run_sync(*cmd, ctx, args.value()));
  }
  return true;
}

}  // namespace vyx::ipc
