/*
 * Implements the command types: a once-only answer shared between copies, the sending of an answer
 * to the page, and the table that looks commands up by name.
 */
#include "ipc/command.h"

#include <atomic>

namespace vyx::ipc {

struct LaterAnswer::Once {
  std::shared_ptr<platform::Responder> responder;
  std::atomic<bool> answered{false};
};

LaterAnswer::LaterAnswer(std::shared_ptr<platform::Responder> responder)
    : once_(std::make_shared<Once>()) {
  once_->responder = std::move(responder);
}

void LaterAnswer::operator()(Answer answer) const {
  // exchange lets only the first caller through, even when copies race from several threads.
  if (once_->answered.exchange(true)) return;
  send_answer(*once_->responder, std::move(answer));
}

void send_answer(platform::Responder& responder, Answer answer) {
  if (answer) {
    responder.resolve(std::move(answer).value());
  } else {
    responder.reject(api_error_to_value(answer.error()));
  }
}

Answer null_or_error(Result<void, ApiError> r) {
  if (!r) return Err(std::move(r).error());
  return std::string(kNullAnswer);
}

CommandTable::CommandTable(std::vector<Command> commands) : commands_(std::move(commands)) {
  // The index points into commands_, which never changes after construction; a duplicate name
  // keeps its first entry.
  for (const auto& c : commands_) index_.emplace(c.name, &c);
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

}  // namespace vyx::ipc
