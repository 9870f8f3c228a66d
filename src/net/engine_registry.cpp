#include "net/engine_registry.h"

namespace vyx {

void EngineRegistry::Entry::ended() {
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  cv_.notify_all();
}

void EngineRegistry::Entry::wait_ended() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return ended_; });
}

std::shared_ptr<EngineRegistry::Entry> EngineRegistry::enter(std::function<void()> stop) {
  std::lock_guard lock(mu_);
  if (closed_) return nullptr;
  // Engines of clients that are gone have let go of their entries.
  std::erase_if(entries_, [](const std::weak_ptr<Entry>& e) { return e.expired(); });
  auto entry = std::make_shared<Entry>(std::move(stop));
  entries_.push_back(entry);
  return entry;
}

void EngineRegistry::stop_all() {
  std::vector<std::shared_ptr<Entry>> live;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (const auto& weak : entries_) {
      if (auto entry = weak.lock()) live.push_back(std::move(entry));
    }
    entries_.clear();
  }
  // All are told first, so their threads wind down side by side.
  for (const auto& entry : live) entry->stop_();
  for (const auto& entry : live) entry->wait_ended();
}

}  // namespace vyx
