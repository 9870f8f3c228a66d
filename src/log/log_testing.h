// Test hook: captures every log line in memory while it lives, with its own filter.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_filter.h"

namespace vyx::log {

class CaptureLogs {
 public:
  explicit CaptureLogs(Filter filter = *Filter::parse("trace"));
  ~CaptureLogs();
  CaptureLogs(const CaptureLogs&) = delete;
  CaptureLogs& operator=(const CaptureLogs&) = delete;

  // Whole lines, time stamp and line feed included.
  std::vector<std::string> lines() const;
  // Lines without the time stamp and its space, and without the line feed.
  std::vector<std::string> entries() const;
  bool contains(std::string_view text) const;
  void clear();

  struct Buffer {
    std::mutex mu;
    std::vector<std::string> lines;
  };

 private:
  std::shared_ptr<Buffer> buffer_ = std::make_shared<Buffer>();
  const void* previous_ = nullptr;
};

}  // namespace vyx::log
