// The fixed form of one log line, shared by the file and the standard error stream.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "log/log.h"

namespace vyx::log {

// 2026-12-14T09:30:00.123456Z
void append_timestamp(std::string& out, std::chrono::system_clock::time_point when);

// Time stamp, level, target, escaped message and fields, ended by a line feed.
void format_line(std::string& out, std::chrono::system_clock::time_point when, Level level,
                 std::string_view target, std::string_view message, std::span<const Field> fields);

// "YYYY-MM-DD" of the UTC day.
std::string utc_date(std::chrono::system_clock::time_point when);

}  // namespace vyx::log
