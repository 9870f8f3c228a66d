/*
 * Routes log lines through one process-wide subscriber held in an atomic pointer. init_logging
 * installs it with the filter from VYX_LOG and the queue of a daily file writer; emit formats each
 * line and sends it to stderr and the queue. CaptureLogs swaps in a subscriber that collects lines
 * in memory. Subscribers are never freed, so a thread that loaded the pointer can keep using it
 * after a swap.
 */
#include "log/log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/file_io.h"
#include "log/log_filter.h"
#include "log/log_line.h"
#include "log/log_testing.h"
#include "log/log_writer.h"

namespace vyx::log {

namespace {

struct Subscriber {
  Filter filter;
  std::shared_ptr<LogQueue> queue;  // null or closed: lines for the file are dropped
  bool to_stderr = true;
  std::shared_ptr<CaptureLogs::Buffer> capture;
};

// Installed once and never freed: any thread may still be reading it at exit.
std::atomic<const Subscriber*> g_subscriber{nullptr};
// Subscribers of tests stay allocated too, reachable from here.
std::mutex g_retired_mu;
std::vector<std::unique_ptr<Subscriber>> g_retired;
std::atomic<bool> g_installed{false};
std::mutex g_bridge_mu;
FacadeBridge g_bridge;

void write_stderr(std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    // A failed or zero-byte write ends the loop without retrying; a partial write continues with
    // the rest.
    if (n <= 0) return;  // a closed stream is ignored
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool enabled(Level level, std::string_view target) noexcept {
  const Subscriber* s = g_subscriber.load(std::memory_order_acquire);
  // Before init_logging, or when the filter refuses, nothing is enabled.
  return s != nullptr && s->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  const Subscriber* s = g_subscriber.load(std::memory_order_acquire);
  if (s == nullptr) return;
  std::string line;
  line.reserve(160);
  format_line(line, std::chrono::system_clock::now(), level, target, message,
              std::span<const Field>(fields.begin(), fields.size()));
  // A capturing subscriber takes every line, so nothing reaches stderr or the file while it is
  // installed.
  if (s->capture) {
    std::lock_guard lock(s->capture->mu);
    s->capture->lines.push_back(std::move(line));
    return;
  }
  if (s->to_stderr) write_stderr(line);
  if (s->queue) s->queue->offer(std::move(line));
}

void register_facade_bridge(FacadeBridge bridge) {
  std::lock_guard lock(g_bridge_mu);
  g_bridge = std::move(bridge);
}

Result<std::unique_ptr<WriterGuard>> init_logging(std::filesystem::path dir) {
  (void)create_private_dirs(dir);  // the file writer retries on its own

  // The filter is read before the file is opened; a failure to open or to start the writer returns
  // before anything is installed.
  Filter filter = Filter::from_env(std::getenv("VYX_LOG"));

  auto file = std::make_unique<DailyFile>(dir, std::string(kLogFilePrefix));
  if (auto opened = file->open(); !opened) return Err(opened.error());
  auto started = FileWriterGuard::start(std::move(file));
  if (!started) return Err(started.error());
  std::unique_ptr<FileWriterGuard> guard = std::move(started).value();

  // Only the first call that gets this far installs a subscriber; later calls return an empty
  // guard, and their own writer stops when guard goes out of scope.
  if (g_installed.exchange(true)) return std::unique_ptr<WriterGuard>();

  auto* subscriber = new Subscriber{filter, guard->queue(), true, nullptr};
  g_subscriber.store(subscriber, std::memory_order_release);

  FacadeBridge bridge;
  {
    std::lock_guard lock(g_bridge_mu);
    // Copied under the lock and called outside it, so a bridge that registers a bridge again does
    // not block on g_bridge_mu.
    bridge = g_bridge;
  }
  if (bridge && !bridge(filter.max_level())) {
    // The subscriber stays installed and keeps writing to stderr; the caller gets no guard.
    guard.reset();  // the queue closes: lines for the file are dropped from now on
    return std::unique_ptr<WriterGuard>();
  }
  return std::unique_ptr<WriterGuard>(std::move(guard));
}

CaptureLogs::CaptureLogs(Filter filter) {
  previous_ = g_subscriber.load();
  // The capture shares buffer_ and writes neither to stderr nor to a queue.
  auto owned = std::make_unique<Subscriber>(Subscriber{std::move(filter), nullptr, false, buffer_});
  g_subscriber.store(owned.get(), std::memory_order_release);
  std::lock_guard lock(g_retired_mu);
  // Kept in g_retired so it outlives this object.
  g_retired.push_back(std::move(owned));
}

CaptureLogs::~CaptureLogs() {
  // The capturing subscriber stays allocated: another thread may be inside emit() right now.
  g_subscriber.store(static_cast<const Subscriber*>(previous_), std::memory_order_release);
}

std::vector<std::string> CaptureLogs::lines() const {
  std::lock_guard lock(buffer_->mu);
  return buffer_->lines;
}

std::vector<std::string> CaptureLogs::entries() const {
  std::vector<std::string> out;
  for (const auto& l : lines()) {
    // The first 28 characters of each line are dropped; lines no longer than that are kept whole.
    std::string e = l.size() > 28 ? l.substr(28) : l;
    if (!e.empty() && e.back() == '\n') e.pop_back();
    out.push_back(std::move(e));
  }
  return out;
}

bool CaptureLogs::contains(std::string_view text) const {
  for (const auto& l : lines()) {
    // Searches whole lines, the dropped prefix included.
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

void CaptureLogs::clear() {
  std::lock_guard lock(buffer_->mu);
  buffer_->lines.clear();
}

}  // namespace vyx::log
