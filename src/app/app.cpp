/*
 * Sends events from the app to the platform's windows, each payload turned into compact JSON text
 * first; an empty label reaches every window and a given label reaches one window. Events meant
 * for the main page are queued under held_mu_ until that page listens. send_held then takes every
 * queued event of that name and emits it in arrival order.
 */
#include "app/app.h"

#include <algorithm>

namespace vyx {

App::App(platform::Platform& platform, Runtime& runtime, AppConfig config)
    : platform_(platform), runtime_(runtime), config_(std::move(config)) {}

App::~App() = default;

void App::emit(std::string_view event, const json& payload) {
  emit_text(event, to_compact(payload));
}

void App::emit(std::string_view event, const ordered_json& payload) {
  emit_text(event, to_compact(payload));
}

void App::emit_text(std::string_view event, std::string payload_json) {
  // No label here means the platform delivers to every window.
  platform_.emit(std::nullopt, std::string(event), std::move(payload_json));
}

void App::emit_to(std::string_view label, std::string_view event, const json& payload) {
  platform_.emit(std::string(label), std::string(event), to_compact(payload));
}

void App::emit_when_main_listens(std::string_view event, const json& payload) {
  {
    std::lock_guard lock(held_mu_);
    held_.push_back({std::string(event), to_compact(payload)});
  }
  // Held first, then sent if the page listens: a listen that comes in between sends it too.
  if (platform_.listens(kMainWindowLabel, event)) send_held(event);
}

void App::on_page_listen(std::string_view label, std::string_view event) {
  if (label == kMainWindowLabel) send_held(event);
}

void App::send_held(std::string_view event) {
  std::vector<HeldEvent> due;
  {
    std::lock_guard lock(held_mu_);
    // stable_partition keeps other events in front in their order and moves matches to the tail in
    // arrival order: held [a1, b, a2] with event a becomes [b, a1, a2], so a1 then a2 are sent and
    // b stays held.
    auto first_due = std::stable_partition(held_.begin(), held_.end(),
                                           [&](const HeldEvent& h) { return h.event != event; });
    due.assign(std::make_move_iterator(first_due), std::make_move_iterator(held_.end()));
    held_.erase(first_due, held_.end());
  }
  // The platform is called only after the lock is released, so emitting never happens while
  // held_mu_ is held.
  for (auto& h : due) emit_text(h.event, std::move(h.payload_json));
}

}  // namespace vyx
