/*
 * Builds the text of one log line: a UTC time stamp with microseconds, a five-character level, the
 * target, the message with terminal control bytes escaped, and name=value fields. append_timestamp
 * keeps the formatted whole second per thread, so within one second only the six microsecond
 * digits are produced again. utc_date gives the UTC day as "YYYY-MM-DD".
 */
#include "log/log_line.h"

#include <cstdio>
#include <ctime>

#include "base/text_escape.h"

namespace vyx::log {

namespace {

// Shorter names are padded to five characters so that the target column lines up. The return after
// the switch covers values outside the enum.
std::string_view level_text(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "TRACE";
}

// ESC, BEL, BS, FF and DEL as \x.., C1 controls as \u{..}; everything else as it is.
void append_message(std::string& out, std::string_view message) {
  // Bytes not handled here, such as tab, line feed and carriage return, go out unchanged. Each
  // listed byte costs four output characters.
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    switch (c) {
      case 0x1B:
        out += "\\x1b";
        continue;
      case 0x07:
        out += "\\x07";
        continue;
      case 0x08:
        out += "\\x08";
        continue;
      case 0x0C:
        out += "\\x0c";
        continue;
      case 0x7F:
        out += "\\x7f";
        continue;
      default:
        break;
    }
    if (c == 0xC2 && i + 1 < message.size()) {
      const auto next = static_cast<unsigned char>(message[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        char buf[12];
        const int n = std::snprintf(buf, sizeof buf, "\\u{%x}", next);
        out.append(buf, static_cast<std::size_t>(n));
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
}

void append_field(std::string& out, const Field& f) {
  std::string_view name = f.name;
  // Fields named "log." and anything after it are left out entirely. A leading "r#" is stripped,
  // so "r#type" prints as " type=".
  if (name.starts_with("log.")) return;
  if (name.starts_with("r#")) name.remove_prefix(2);
  out.push_back(' ');
  out += name;
  out.push_back('=');
  switch (f.form) {
    case Field::Form::Display:
      // Display text is appended raw, with no quotes or escapes.
      out += f.text;
      break;
    case Field::Form::Quoted:
      append_debug_quoted(out, f.text);
      break;
    case Field::Form::Signed:
      out += std::to_string(f.i);
      break;
    case Field::Form::Unsigned:
      out += std::to_string(f.u);
      break;
    case Field::Form::Bool:
      out += f.b ? "true" : "false";
      break;
  }
}

// Holds "YYYY-MM-DDTHH:MM:SS." for the last second formatted on this thread, and its length.
struct SecondCache {
  std::time_t second = -1;
  char text[64] = {};
  std::size_t len = 0;
};

}  // namespace

void append_timestamp(std::string& out, std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since = when.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto micros = duration_cast<microseconds>(since - secs).count();
  // duration_cast truncates toward zero, so before the epoch the remainder is negative, and one
  // second is borrowed. For -0.25 s: secs 0 and micros -250000 become secs -1 and micros 750000.
  if (micros < 0) {
    micros += 1'000'000;
    secs -= seconds(1);
  }
  // The cache is thread_local, so callers on different threads share nothing and need no lock.
  thread_local SecondCache cache;
  const std::time_t t = static_cast<std::time_t>(secs.count());
  if (t != cache.second) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int n = std::snprintf(cache.text, sizeof cache.text, "%04d-%02d-%02dT%02d:%02d:%02d.",
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                tm.tm_sec);
    cache.len = static_cast<std::size_t>(n);
    cache.second = t;
  }
  out.append(cache.text, cache.len);
  // Six digits, 0 <= micros < 1,000,000.
  char buf[6];
  // Fills the six digits from the right with zero padding: 42 gives "000042".
  for (int i = 5; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + micros % 10);
    micros /= 10;
  }
  out.append(buf, 6);
  out.push_back('Z');
}

void format_line(std::string& out, std::chrono::system_clock::time_point when, Level level,
                 std::string_view target, std::string_view message, std::span<const Field> fields) {
  append_timestamp(out, when);
  out.push_back(' ');
  out += level_text(level);
  out.push_back(' ');
  out += target;
  out += ": ";
  append_message(out, message);
  for (const auto& f : fields) append_field(out, f);
  out.push_back('\n');
}

// The date has whole-second resolution and is the same UTC calendar day as the stamp from
// append_timestamp.
std::string utc_date(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

}  // namespace vyx::log
