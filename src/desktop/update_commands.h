// The page's self-update: update_check, update_install and update_relaunch, the offered
// update waiting between check and install, and the download progress events.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "ipc/command.h"
#include "update/updater.h"

namespace vyx {

// The update the last check offered. The lock is held only to copy, store or clear.
class PendingUpdate {
 public:
  std::optional<update::Update> get() const;
  void set(std::optional<update::Update> update);

 private:
  mutable std::mutex mu_;
  std::optional<update::Update> held_;
};

struct UpdateProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

inline constexpr std::uint64_t kProgressStep = 262144;  // 256 KiB

// The counters of one installation. A piece answers an event once the announced total is
// reached, or once at least a step was received since the last event.
class ProgressRule {
 public:
  std::optional<UpdateProgress> on_piece(std::uint64_t length, std::optional<std::uint64_t> total);

 private:
  std::uint64_t downloaded_ = 0;
  std::uint64_t last_reported_ = 0;
};

// {"version","currentVersion","notes","date"} in that order; absent values as null.
std::string serialize_update_info(const update::Update& update);
// {"downloaded","total"}; an unknown total as null.
json update_progress_json(const UpdateProgress& progress);

// The updater's settings from the configuration, with the 20-second manifest time-out and the
// runtime's stop token (quitting ends a check or download under way).
update::UpdaterOptions updater_options(App& app);

}  // namespace vyx

namespace vyx::commands {

Task<ipc::Answer> update_check_body(ipc::CommandContext ctx, ipc::Args args);
Task<ipc::Answer> update_install_body(ipc::CommandContext ctx, ipc::Args args);
ipc::Answer update_relaunch_body(ipc::CommandContext& ctx, const ipc::Args& args);

}  // namespace vyx::commands
