/*
 * Checks the text form format_line produces: a UTC timestamp with microseconds, a right-aligned
 * level five characters wide, the target, the message, space-separated fields and a closing
 * newline. The helper at builds a time point from seconds and microseconds, and line renders one
 * line at a fixed default instant. Other cases check how control characters in the message are
 * escaped, how each kind of field is written, and the output of append_timestamp and utc_date.
 */
#include <gtest/gtest.h>

#include "log/log_line.h"

namespace vyx::log {
namespace {

using namespace std::chrono;

system_clock::time_point at(int64_t unix_seconds, int64_t micros) {
  return system_clock::time_point(seconds(unix_seconds) + microseconds(micros));
}

// The default secs and us give every case the same instant, and the initializer list is passed to
// format_line as a span.
std::string line(Level level, std::string_view target, std::string_view msg,
                 std::initializer_list<Field> fields, int64_t secs = 1797206400, int64_t us = 42) {
  std::string out;
  format_line(out, at(secs, us), level, target, msg, std::span(fields.begin(), fields.size()));
  return out;
}

TEST(LogLine, StartLineHasTheFixedForm) {
  // 2026-12-14T00:00:00.000042Z
  EXPECT_EQ(line(Level::Info, target::root, "başlıyor",
                 {display("api_base", "https://api.example/api/v2"), quoted("build", "qa"),
                  quoted("ua", "VYXWallet-Desktop (Windows NT 10.0)")}),
            "2026-12-14T00:00:00.000042Z  INFO vyx_wallet_desktop_lib: başlıyor "
            "api_base=https://api.example/api/v2 build=\"qa\" ua=\"VYXWallet-Desktop (Windows NT "
            "10.0)\"\n");
}

TEST(LogLine, LevelsAreFiveCharactersWide) {
  const std::pair<Level, const char*> cases[] = {{Level::Error, "ERROR"},
                                                 {Level::Warn, " WARN"},
                                                 {Level::Info, " INFO"},
                                                 {Level::Debug, "DEBUG"},
                                                 {Level::Trace, "TRACE"}};
  for (auto [level, text] : cases) {
    // The timestamp takes 27 characters and is followed by one space, so the level occupies
    // characters 28 to 32.
    EXPECT_EQ(line(level, "t", "m", {}).substr(28, 5), text);
  }
}

TEST(LogLine, MessageEscapesTerminalControlsOnly) {
  // substr(34) skips the timestamp, the level and both separating spaces. ESC, BEL, BS, FF, DEL
  // and U+0085 are escaped, while the tab stays raw.
  EXPECT_EQ(line(Level::Info, "t", "a\x1b[31mb\x07\x08\x0c\x7f\tc\u0085d", {}).substr(34),
            "t: a\\x1b[31mb\\x07\\x08\\x0c\\x7f\tc\\u{85}d\n");
}

TEST(LogLine, FieldForms) {
  EXPECT_EQ(line(Level::Info, "t", "m",
                 {quoted("q", "say \"hi\" \\ \n\t\x01"), display("d", "a \"b\""), num("n", -5),
                  unum("u", 18446744073709551615ull), flag("b", true), display("log.target", "x"),
                  display("r#type", "kind")})
                .substr(34),
            "t: m q=\"say \\\"hi\\\" \\\\ \\n\\t\\u{1}\" d=a \"b\" n=-5 u=18446744073709551615 "
            "b=true type=kind\n");
}

// All six microsecond digits are kept. utc_date moves to the next day exactly at the following
// second, 1797292800.
TEST(LogLine, TimeStampIsUtcWithMicroseconds) {
  std::string out;
  append_timestamp(out, at(0, 999999));
  EXPECT_EQ(out, "1970-01-01T00:00:00.999999Z");
  out.clear();
  append_timestamp(out, at(1797292799, 1));
  EXPECT_EQ(out, "2026-12-14T23:59:59.000001Z");
  EXPECT_EQ(utc_date(at(1797292799, 0)), "2026-12-14");
  EXPECT_EQ(utc_date(at(1797292800, 0)), "2026-12-15");
}

}  // namespace
}  // namespace vyx::log
