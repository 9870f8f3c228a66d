// The daily log file and the lossy queue in front of it, drained by one writer thread.
#pragma once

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

// "<prefix>.<UTC date>" in a folder, opened for appending; switches file at the first write of
// a new UTC day. Files are never removed.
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
  // takes the group and other bits off the earlier days' files.
  Status open();
  // Appends the bytes to the file of the current day. Write failures are ignored.
  void write(std::string_view bytes);
  std::filesystem::path current_path() const;

 private:
  Status open_for(const std::string& date);
  std::filesystem::path dir_;
  std::string prefix_;
  Clock clock_;
  std::string date_;
  int fd_ = -1;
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
  std::uint64_t dropped() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> pending_;
  bool closed_ = false;
  bool writer_waiting_ = false;
  std::uint64_t dropped_ = 0;
};

// Owns the writer thread; dropping it closes the queue, writes what is left and joins.
class FileWriterGuard final : public WriterGuard {
 public:
  static Result<std::unique_ptr<FileWriterGuard>> start(std::unique_ptr<DailyFile> file,
                                                        std::size_t capacity = kLogQueueCapacity);
  ~FileWriterGuard() override;
  const std::shared_ptr<LogQueue>& queue() const { return queue_; }

 private:
  FileWriterGuard() = default;
  std::shared_ptr<LogQueue> queue_;
  std::unique_ptr<DailyFile> file_;
  std::thread thread_;
};

}  // namespace vyx::log
