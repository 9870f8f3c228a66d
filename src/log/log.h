// Logging calls used by every module, and the start-up of the logging facility.
//
// A call that does not pass the filter formats nothing:
//   VYX_INFO(log::target::session, "giriş", log::display("uid", uid), log::display("state", st));
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vyx::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

namespace target {
inline constexpr std::string_view root = "vyx_wallet_desktop_lib";
inline constexpr std::string_view net = "vyx_wallet_desktop_lib::net";
inline constexpr std::string_view session = "vyx_wallet_desktop_lib::session";
inline constexpr std::string_view lock = "vyx_wallet_desktop_lib::lock";
inline constexpr std::string_view ws = "vyx_wallet_desktop_lib::ws";
inline constexpr std::string_view conn = "vyx_wallet_desktop_lib::conn";
inline constexpr std::string_view ipc = "vyx_wallet_desktop_lib::ipc";
inline constexpr std::string_view tray = "vyx_wallet_desktop_lib::tray";
inline constexpr std::string_view compact = "vyx_wallet_desktop_lib::compact";
inline constexpr std::string_view clipboard = "vyx_wallet_desktop_lib::clipboard";
inline constexpr std::string_view deeplink = "vyx_wallet_desktop_lib::deeplink";
inline constexpr std::string_view files = "vyx_wallet_desktop_lib::files";
inline constexpr std::string_view updater = "vyx_wallet_desktop_lib::updater";
inline constexpr std::string_view qa_probe = "vyx_wallet_desktop_lib::qa_probe";
}  // namespace target

// One named value of an event. Text values are borrowed: build fields inside the log call.
struct Field {
  enum class Form : std::uint8_t { Display, Quoted, Signed, Unsigned, Bool };
  std::string_view name;
  Form form = Form::Display;
  std::string_view text;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  bool b = false;
};

// The value's display text, unquoted and unescaped (URLs, paths, error texts).
inline Field display(std::string_view name, std::string_view value) {
  return Field{name, Field::Form::Display, value};
}
// A plain text in double quotes, with debug escapes.
inline Field quoted(std::string_view name, std::string_view value) {
  return Field{name, Field::Form::Quoted, value};
}
inline Field num(std::string_view name, std::int64_t value) {
  Field f{name, Field::Form::Signed, {}};
  f.i = value;
  return f;
}
inline Field unum(std::string_view name, std::uint64_t value) {
  Field f{name, Field::Form::Unsigned, {}};
  f.u = value;
  return f;
}
inline Field flag(std::string_view name, bool value) {
  Field f{name, Field::Form::Bool, {}};
  f.b = value;
  return f;
}

// True when an event of this level and target passes the installed filter.
bool enabled(Level level, std::string_view target) noexcept;

// Formats the event and hands it to every output. Call only after enabled() said yes.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields);

// Keeps the file writer thread running; dropping it drains the queue and stops the thread.
class WriterGuard {
 public:
  virtual ~WriterGuard() = default;
};

// Sets up the filter from VYX_LOG, the daily file in `dir` behind the lossy queue, and the
// standard error output. Fails when the day's file cannot be opened or the writer cannot start.
// Answers a null guard when logging was already set up (or the facade bridge refused).
Result<std::unique_ptr<WriterGuard>> init_logging(std::filesystem::path dir);

// The bridge of another logging facade (GLib's log messages). Registered by the platform before
// init_logging; called once with the most verbose level the filter lets through (none when it
// lets nothing through). Answers false when that facade already has a logger.
using FacadeBridge = std::function<bool(std::optional<Level> max_level)>;
void register_facade_bridge(FacadeBridge bridge);

}  // namespace vyx::log

#define VYX_LOG(level, target, message, ...)                         \
  do {                                                               \
    if (::vyx::log::enabled((level), (target)))                      \
      ::vyx::log::emit((level), (target), (message), {__VA_ARGS__}); \
  } while (0)

#define VYX_ERROR(target, message, ...) \
  VYX_LOG(::vyx::log::Level::Error, target, message, __VA_ARGS__)
#define VYX_WARN(target, message, ...) \
  VYX_LOG(::vyx::log::Level::Warn, target, message, __VA_ARGS__)
#define VYX_INFO(target, message, ...) \
  VYX_LOG(::vyx::log::Level::Info, target, message, __VA_ARGS__)
#define VYX_DEBUG(target, message, ...) \
  VYX_LOG(::vyx::log::Level::Debug, target, message, __VA_ARGS__)
#define VYX_TRACE(target, message, ...) \
  VYX_LOG(::vyx::log::Level::Trace, target, message, __VA_ARGS__)
