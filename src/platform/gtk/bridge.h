// The page <-> native channel: the script every page gets before its own scripts, and the
// messages and replies that travel over the script message handler.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_util.h"
#include "base/result.h"

namespace vyx::platform::gtk {

// The name of the script message handler the bridge script posts to.
inline constexpr std::string_view kBridgeHandlerName = "vyx";

// The bridge script for the documents a window makes next. `token` is their secret: only the top
// frame's bridge knows it, so messages from any other frame are refused. No native call ever
// sends it back to a page.
std::string bridge_script(std::string_view token);

// A fresh secret of 32 hex digits from the system's random source.
std::string new_bridge_token();

struct BridgeMessage {
  enum class Kind { Invoke, Listen, Unlisten, Close };
  Kind kind = Kind::Invoke;
  std::string command;  // Invoke
  json args;            // Invoke: the argument object as the page sent it
  std::string event;    // Listen, Unlisten
};

// The bridge script posts the window's token followed by the message as JSON text. Answers the
// message text when `text` starts with the token (compared in constant time), else nothing.
std::optional<std::string_view> strip_token(std::string_view text, std::string_view token) noexcept;

// Largest message text read; what the commands take stays well below it (an export's base64
// content is at most 32 MiB decoded).
inline constexpr std::size_t kMaxBridgeMessageBytes = 64u << 20;

// Reads one message text of the bridge script, once its token was checked: too large or too
// deeply nested text is refused before it is parsed. The error is the refusal text for the page.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// Event names: 1 to 128 ASCII letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name) noexcept;

// The reply text the bridge script decodes: "1" + JSON text resolves, "0" + JSON text rejects.
std::string success_reply(std::string_view json_text);
std::string failure_reply(const json& value);

}  // namespace vyx::platform::gtk
