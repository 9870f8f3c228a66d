#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"
#include "log/log_line.h"

namespace vyx::log {

DailyFile::DailyFile(std::filesystem::path dir, std::string prefix, Clock clock)
    : dir_(std::move(dir)), prefix_(std::move(prefix)), clock_(std::move(clock)) {}

DailyFile::~DailyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path DailyFile::current_path() const {
  return dir_ / (prefix_ + "." + date_);
}

Status DailyFile::open_for(const std::string& date) {
  const auto path = dir_ / (prefix_ + "." + date);
  // The log tells what the user did: only they may read it.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND;
  auto opened = open_regular_file(path, kFlags, 0600);
  if (!opened && opened.error().error == ENOENT) {
    // The folder is missing: what stops its creation (a read-only file system, say) is the
    // reason the file cannot be opened.
    const auto made = create_private_dirs(dir_);
    opened = open_regular_file(path, kFlags, 0600);
    if (!opened && !made) {
      return Err("failed to create log file " + path.string() + ": " + made.error());
    }
  }
  if (!opened && !opened.error().not_regular) {
    return Err("failed to create log file " + path.string() + ": " + opened.error().text());
  }
  (void)cut_partial_line();  // the last chance for the file being left
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  cut_at_ = -1;
  date_ = date;
  if (!opened) return {};  // a FIFO, say: the day's lines are dropped
  fd_ = opened->release();
  (void)restrict_to_owner(fd_);  // today's file of an earlier run may be wider
  return {};
}

Status DailyFile::open() {
  auto opened = open_for(utc_date(clock_()));
  // The earlier days' files tell what the user did too, and an earlier version may have left
  // them open to others.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix_ + ".")) {
      (void)restrict_file_to_owner(it->path());
    }
  }
  return opened;
}

bool DailyFile::cut_partial_line() {
  if (cut_at_ < 0) return true;
  if (::ftruncate(fd_, cut_at_) != 0) return false;
  cut_at_ = -1;
  return true;
}

std::size_t DailyFile::write(const std::vector<std::string>& lines) {
  const std::string today = utc_date(clock_());
  if (today != date_) {
    // A file that cannot be opened keeps the lines going to the previous day's file.
    (void)open_for(today);
  }
  // Nothing is added after part of a line: the next line would be glued to it.
  if (fd_ < 0 || !cut_partial_line()) return lines.size();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return lines.size();
  buffer_.clear();
  for (const auto& line : lines) buffer_ += line;
  const WriteOutcome outcome = write_all(fd_, buffer_);
  if (outcome.error == 0) return 0;
  // Appends go to the end, so the batch starts where the file ended: keep its whole lines.
  std::size_t kept_bytes = 0;
  std::size_t kept_lines = 0;
  for (const auto& line : lines) {
    if (kept_bytes + line.size() > outcome.written) break;
    kept_bytes += line.size();
    ++kept_lines;
  }
  if (kept_bytes < outcome.written) {
    cut_at_ = st.st_size + static_cast<off_t>(kept_bytes);
    (void)cut_partial_line();  // or before the next write
  }
  return lines.size() - kept_lines;
}

bool LogQueue::offer(std::string line) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (closed_ || pending_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    pending_.push_back(std::move(line));
    wake = writer_waiting_;
  }
  if (wake) cv_.notify_one();
  return true;
}

bool LogQueue::take_all(std::vector<std::string>& out, std::chrono::microseconds gather) {
  std::unique_lock lock(mu_);
  writer_waiting_ = true;
  cv_.wait(lock, [&] { return closed_ || !pending_.empty(); });
  writer_waiting_ = false;
  if (!closed_ && gather.count() > 0) {
    lock.unlock();
    std::this_thread::sleep_for(gather);
    lock.lock();
  }
  if (pending_.empty()) return false;
  out.swap(pending_);
  return true;
}

void LogQueue::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

void LogQueue::count_dropped(std::uint64_t lines) {
  std::lock_guard lock(mu_);
  dropped_ += lines;
}

std::uint64_t LogQueue::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

void LogQueue::writer_done() {
  {
    std::lock_guard lock(mu_);
    writer_done_ = true;
  }
  done_cv_.notify_all();
}

bool LogQueue::wait_writer_done(std::chrono::milliseconds bound) {
  std::unique_lock lock(mu_);
  return done_cv_.wait_for(lock, bound, [&] { return writer_done_; });
}

Result<std::unique_ptr<FileWriterGuard>> FileWriterGuard::start(std::unique_ptr<DailyFile> file,
                                                                std::size_t capacity,
                                                                std::chrono::milliseconds bound) {
  std::unique_ptr<FileWriterGuard> guard(new FileWriterGuard());
  guard->queue_ = std::make_shared<LogQueue>(capacity);
  guard->drain_bound_ = bound;
  try {
    // The thread owns the file: it may outlive the guard.
    guard->thread_ = std::thread([queue = guard->queue_, file = std::move(file)] {
      std::vector<std::string> batch;
      while (queue->take_all(batch, kWriterGather)) {
        if (const std::size_t lost = file->write(batch); lost > 0) queue->count_dropped(lost);
        batch.clear();
      }
      queue->writer_done();
    });
  } catch (const std::system_error& e) {
    return Err(std::string("failed to spawn log writer thread: ") + e.what());
  }
  return guard;
}

FileWriterGuard::~FileWriterGuard() {
  queue_->close();
  if (!thread_.joinable()) return;
  if (queue_->wait_writer_done(drain_bound_)) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

}  // namespace vyx::log
