/*
 * Validates the arguments of the compact receive window, puts them into its start-up script, and
 * opens it. open_compact_window asks on the blocking pool whether the window exists, refocuses it
 * when CompactState.last equals the new arguments, otherwise destroys it and polls until it is
 * gone or the deadline passes, then creates the window and records the arguments under the state
 * mutex. The command body parses the arguments, rejects those failing compact_args_valid, and
 * answers null on success.
 */
#include "desktop/compact.h"

#include "app/windows.h"
#include "desktop/desktop_commands.h"

#include <string_view>

#include "base/utf8.h"
#include "ipc/window_guard.h"
#include "log/log.h"

namespace vyx {

namespace {

constexpr std::string_view kTitlePrefix = "VYX Wallet · ";
constexpr std::string_view kSeparator = " · ";
constexpr std::string_view kScriptHead = "window.__VYX_COMPACT__ = ";

bool is_lower_or_digit_or_dot(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'.';
}

bool is_ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// Control characters and the characters that could end a string or a tag in the page.
bool is_network_char(char32_t c) {
  // Refuses C0 controls and the range 0x7F..0x9F, so DEL and every C1 control such as U+0085 are
  // rejected.
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
  return c != U'"' && c != U'\'' && c != U'<' && c != U'>' && c != U'\\';
}

template <class Allowed>
bool text_fits(std::string_view text, std::size_t min_chars, std::size_t max_chars,
               Allowed allowed) {
  // Malformed UTF-8 is refused before decoding, so the decoded characters never contain
  // replacement characters.
  if (!utf8::is_valid(text)) return false;
  const std::u32string chars = utf8::decode(text);
  // Bounds count characters, not bytes: "ü" is two bytes but one character.
  if (chars.size() < min_chars || chars.size() > max_chars) return false;
  for (char32_t c : chars) {
    if (!allowed(c)) return false;
  }
  return true;
}

// at() throws on a missing key and get<std::string>() on a non-string value; neither is caught
// here.
CompactArgs args_from(const json& value) {
  return CompactArgs{value.at("currency").get<std::string>(), value.at("ticker").get<std::string>(),
                     value.at("network").get<std::string>(),
                     value.at("address").get<std::string>()};
}

}  // namespace

bool compact_args_valid(const CompactArgs& args) {
  return text_fits(args.currency, 1, 32, is_lower_or_digit_or_dot) &&
         text_fits(args.ticker, 1, 12, is_ascii_alnum) &&
         text_fits(args.address, 10, 128, is_ascii_alnum) &&
         text_fits(args.network, 1, 48, is_network_char);
}

Result<std::string> compact_args_json(const CompactArgs& args) {
  ordered_json object;
  object["currency"] = args.currency;
  object["ticker"] = args.ticker;
  object["network"] = args.network;
  object["address"] = args.address;
  // dump throws on invalid UTF-8 under the default error handler; that is turned into an Err.
  try {
    return object.dump();
  } catch (const json::exception& e) {
    return Err(std::string(e.what()));
  }
}

std::string compact_title(const CompactArgs& args) {
  std::string out(kTitlePrefix);
  out += args.ticker;
  out += kSeparator;
  out += args.network;
  return out;
}

platform::WindowSpec compact_window_spec(const CompactArgs& args, const std::string& args_json) {
  platform::WindowSpec spec;
  spec.label = std::string(kCompactWindowLabel);
  spec.page = "index.html?win=receive-compact";
  spec.title = compact_title(args);
  spec.width = 380;
  spec.height = 600;
  spec.min_size = std::pair{340, 520};
  spec.resizable = false;
  spec.always_on_top = true;
  // Assigns the object before the page runs, e.g. window.__VYX_COMPACT__ = {"currency":"btc",...};
  spec.init_script = std::string(kScriptHead) + args_json + ";";
  return spec;
}

Task<Result<void, ApiError>> open_compact_window(AppHandle app, CompactArgs args,
                                                 CompactTimings timings) {
  auto& platform = app->platform();
  Runtime& runtime = app->runtime();
  CompactState& state = *app->records.compact;
  // Window calls wait for the main thread: they run on the blocking pool, never on a worker.
  const auto window_exists = [&platform] { return platform.has_window(kCompactWindowLabel); };

  if (co_await runtime.run_blocking(window_exists)) {
    bool same = false;
    {
      // The lock covers only the comparison; the blocking calls run without it held.
      std::lock_guard lock(state.mu);
      same = state.last.has_value() && *state.last == args;
    }
    if (same) {
      const auto forward = [&platform] { bring_forward(platform, kCompactWindowLabel); };
      co_await runtime.run_blocking(forward);
      co_return Result<void, ApiError>{};
    }
    // Replaced without asking its page: the new arguments win.
    const auto destroy = [&platform] { (void)platform.destroy(kCompactWindowLabel); };
    co_await runtime.run_blocking(destroy);
  }

  // With the default timings the loop looks about every 30 ms for up to 3 s, roughly 100 checks,
  // before answering busy.
  const auto deadline = std::chrono::steady_clock::now() + timings.destroy_deadline;
  while (co_await runtime.run_blocking(window_exists)) {
    if (std::chrono::steady_clock::now() > deadline) {
      co_return Err(ApiError::bridge("compact window busy"));
    }
    co_await sleep_for(timings.poll);
  }

  auto args_json = compact_args_json(args);
  if (!args_json) co_return Err(ApiError::bridge("compact json: " + args_json.error()));

  const platform::WindowSpec spec = compact_window_spec(args, args_json.value());
  const auto create = [&platform, &spec] { return platform.create_window(spec); };
  if (auto made = co_await runtime.run_blocking(create); !made) {
    co_return Err(ApiError::bridge("compact window: " + made.error()));
  }
  VYX_INFO(log::target::compact, "compact Al penceresi açıldı",
           log::display("currency", args.currency));
  {
    std::lock_guard lock(state.mu);
    // last changes only after creation succeeded, so a failed opening keeps the previous arguments
    // for the next comparison.
    state.last = std::move(args);
  }
  co_return Result<void, ApiError>{};
}

namespace commands {

Task<ipc::Answer> receive_compact_open_body(ipc::CommandContext ctx, ipc::Args a) {
  CompactArgs args = args_from(a.value("args"));
  if (!compact_args_valid(args)) {
    VYX_WARN(log::target::compact, "compact pencere argümanları reddedildi");
    co_return Err(ApiError::bridge("compact args"));
  }
  // Uses the default timings of CompactTimings.
  auto opened = co_await open_compact_window(std::move(ctx.app), std::move(args));
  if (!opened) co_return Err(std::move(opened).error());
  co_return std::string(ipc::kNullAnswer);
}

}  // namespace commands

}  // namespace vyx
