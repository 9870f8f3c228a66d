#include "log/log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ENOENT) {
    (void)create_private_dirs(dir_);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    return Err("failed to create log file " + path.string() + ": " + std::strerror(errno) +
               " (os error " + std::to_string(errno) + ")");
  }
  (void)restrict_to_owner(fd);  // today's file of an earlier run may be wider
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  date_ = date;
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

void DailyFile::write(std::string_view bytes) {
  const std::string today = utc_date(clock_());
  if (today != date_) {
    // A file that cannot be opened keeps the lines going to the previous day's file.
    (void)open_for(today);
  }
  if (fd_ < 0) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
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

std::uint64_t LogQueue::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

Result<std::unique_ptr<FileWriterGuard>> FileWriterGuard::start(std::unique_ptr<DailyFile> file,
                                                                std::size_t capacity) {
  std::unique_ptr<FileWriterGuard> guard(new FileWriterGuard());
  guard->queue_ = std::make_shared<LogQueue>(capacity);
  guard->file_ = std::move(file);
  try {
    guard->thread_ = std::thread([queue = guard->queue_, file = guard->file_.get()] {
      std::vector<std::string> batch;
      std::string buffer;
      while (queue->take_all(batch, kWriterGather)) {
        buffer.clear();
        for (auto& line : batch) buffer += line;
        batch.clear();
        file->write(buffer);
      }
    });
  } catch (const std::system_error& e) {
    return Err(std::string("failed to spawn log writer thread: ") + e.what());
  }
  return guard;
}

FileWriterGuard::~FileWriterGuard() {
  queue_->close();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vyx::log
