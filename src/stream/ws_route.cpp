// From one text frame of the private stream to the page events it carries.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "stream/ws.h"

namespace vyx {
namespace {

bool is_inbox_key(std::string_view key) {
  return key.size() >= 8 && key.starts_with("private.") && key.ends_with(".inbox");
}

}  // namespace

void route_ws_message(App& app, std::string_view text, const StopReceiver& stop) {
  if (!json_nesting_within(text)) return;  // writing it out for the page would recurse
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return;  // also the discarded value of text that is not JSON
  // Written out before the stop's lock is taken: a stop waits only for the sending.
  std::vector<std::pair<std::string_view, std::string>> events;
  // The object keeps its members in byte order of their keys.
  for (auto& [key, value] : doc.get_ref<json::object_t&>()) {
    if (key == "event" || key == "stream" || key == "success") continue;
    if (key == "balances") {
      events.emplace_back("ws:balances", to_compact(value));
    } else if (key == "deposit_address") {
      events.emplace_back("ws:deposit_address", to_compact(value));
    } else if (is_inbox_key(key)) {
      events.emplace_back("ws:inbox", to_compact(value));
    } else {
      VYX_DEBUG(log::target::ws, "ws bilinmeyen akış", log::quoted("key", key));
    }
  }
  if (events.empty()) return;
  stop.unless_stopped([&] {
    for (auto& [event, payload] : events) app.emit_text(event, std::move(payload));
  });
}

}  // namespace vyx
