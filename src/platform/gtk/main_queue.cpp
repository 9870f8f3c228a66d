/*
 * Runs callables posted from any thread on the GLib main loop, using at most one idle source at a
 * time. Jobs and releases wait in two deques under mu_. post refuses new jobs once the queue is
 * closed, and nothing is scheduled until open moves the state from Waiting to Open. Each idle
 * callback runs one batch of jobs and then the releases. close drops pending jobs and runs pending
 * releases at once on the calling thread.
 */
#include "platform/gtk/main_queue.h"

#include <glib.h>

namespace vyx::platform::gtk {

MainQueue::MainQueue() : main_(std::this_thread::get_id()) {}

// Loops because a release may queue further releases, and stops only once a pass finds none.
MainQueue::~MainQueue() {
  {
    std::lock_guard lock(mu_);
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
  }
  for (;;) {
    std::deque<std::function<void()>> releases;
    {
      std::lock_guard lock(mu_);
      releases.swap(releases_);
    }
    if (releases.empty()) return;
    for (auto& release : releases) release();
  }
}

void MainQueue::open() {
  std::lock_guard lock(mu_);
  if (state_ != State::Waiting) return;
  state_ = State::Open;
  if (!jobs_.empty() || !releases_.empty()) schedule_locked();
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  std::deque<std::function<void()>> releases;
  {
    std::lock_guard lock(mu_);
    state_ = State::Closed;
    dropped.swap(jobs_);
    releases.swap(releases_);
    if (source_ != 0) {
      g_source_remove(source_);
      source_ = 0;
    }
  }
  // Outside the lock: a dropped job may own things that post again.
  dropped.clear();
  for (auto& release : releases) release();
}

bool MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (state_ == State::Closed) return false;
  jobs_.push_back(std::move(fn));
  if (state_ == State::Open && source_ == 0) schedule_locked();
  return true;
}

void MainQueue::release_on_main(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  releases_.push_back(std::move(fn));
  if (state_ == State::Open && source_ == 0) schedule_locked();
}

// Called with mu_ held. A nonzero source_ marks an idle that is already pending, so further posts
// do not add a second one.
void MainQueue::schedule_locked() {
  source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain_cb, this, nullptr);
}

// One-shot: the next post or release schedules a fresh idle.
int MainQueue::drain_cb(void* self) {
  static_cast<MainQueue*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  std::deque<std::function<void()>> releases;
  {
    std::lock_guard lock(mu_);
    source_ = 0;
    batch.swap(jobs_);
    releases.swap(releases_);
  }
  // Jobs posted while this batch runs wait for the next idle, so input and redraws interleave.
  for (auto& job : batch) {
    job();
    // Each job is destroyed right after it runs, so its captures are released before the next job
    // starts.
    job = nullptr;
  }
  for (auto& release : releases) release();
}

}  // namespace vyx::platform::gtk
