// The daily log file and the lossy queue in front of it, drained by one writer thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "log/log.h"

namespace vyx::log {

inline constexpr std::size_t kLogQueueCapacity = 128'000;
inline constexpr std::string_view kLogFilePrefix = "vyx-wallet-desktop.log";
inline constexpr std::chrono::microseconds kWriterGather{2000};
// How long dropping the guard waits for the writer to write what is queued: the exit goes on
// after this even when the writer is held up in the file system.
inline constexpr std::chrono::milliseconds kWriterDrainBound{5000};

// "<prefix>.<UTC date>" in a folder, opened for appending; switches file at the first write of
// a new UTC day. Files are never removed. Only a regular file is written: a day whose file is
// anything else (a FIFO, a link) takes none of its lines.
class DailyFile {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  DailyFile(
      std::filesystem::path dir, std::string prefix,
      Clock clock = [] { return std::chrono::system_clock::now(); });
  ~DailyFile();
  DailyFile(const DailyFile&) = delete;
  DailyFile& operator=(const DailyFile&) = delete;

  // Opens the file of the current day, creating the folder and the file when missing, and
  // takes the group and other bits off the earlier days' files. Fails when the file cannot be
  // created or opened; a day's file that is not a regular file is no failure.
  Status open();
  // Appends the lines, each whole or not at all: after a failed or short write the file is
  // taken back to its last whole line. Answers how many lines did not reach the file.
  std::size_t write(const std::vector<std::string>& lines);
  std::filesystem::path current_path() const;

 private:
  Status open_for(const std::string& date);
  // Takes the file back to `cut_at_` when a failed write left part of a line there.
  bool cut_partial_line();
  std::filesystem::path dir_;
  std::string prefix_;
  Clock clock_;
  std::string date_;
  int fd_ = -1;
  off_t cut_at_ = -1;
  std::string buffer_;
};

// A bounded queue of whole lines. Offers beyond the capacity are dropped and counted.
class LogQueue {
 public:
  explicit LogQueue(std::size_t capacity = kLogQueueCapacity) : capacity_(capacity) {}
  // Never waits: false when the queue is full or closed.
  bool offer(std::string line);
  // Waits for lines, then `gather` more so that a burst is taken as one batch (offers made
  // meanwhile need not wake the writer), and moves every queued line into `out`; false once
  // closed and drained.
  bool take_all(std::vector<std::string>& out,
                std::chrono::microseconds gather = std::chrono::microseconds(0));
  void close();
  // Lines taken from the queue that did not reach the file count as dropped too.
  void count_dropped(std::uint64_t lines);
  std::uint64_t dropped() const;
  // The writer's end: it calls writer_done once it has stopped; the guard waits for it.
  void writer_done();
  bool wait_writer_done(std::chrono::milliseconds bound);

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::vector<std::string> pending_;
  bool closed_ = false;
  bool writer_waiting_ = false;
  bool writer_done_ = false;
  std::uint64_t dropped_ = 0;
};

// Owns the writer thread; dropping it closes the queue and waits up to the drain bound for the
// writer to write what is left. A writer still held up then is left to finish on its own (it
// owns the file), and whatever it has not written is lost.
class FileWriterGuard final : public WriterGuard {
 public:
  static Result<std::unique_ptr<FileWriterGuard>> start(
      std::unique_ptr<DailyFile> file, std::size_t capacity = kLogQueueCapacity,
      std::chrono::milliseconds drain_bound = kWriterDrainBound);
  ~FileWriterGuard() override;
  const std::shared_ptr<LogQueue>& queue() const { return queue_; }

 private:
  FileWriterGuard() = default;
  std::shared_ptr<LogQueue> queue_;
  std::chrono::milliseconds drain_bound_{};
  std::thread thread_;
};

}  // namespace vyx::log
