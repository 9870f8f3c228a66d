#include "ipc/command.h"

namespace vyx::ipc {

Answer null_or_error(Result<void, ApiError> r) {
  if (!r) return Err(std::move(r).error());
  return std::string(kNullAnswer);
}

CommandTable::CommandTable(std::vector<Command> commands) : commands_(std::move(commands)) {
  for (const auto& c : commands_) index_.emplace(c.name, &c);
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

}  // namespace vyx::ipc
