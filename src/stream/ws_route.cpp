// From one text frame of the private stream to the page events it carries.
#include <cstddef>

#include "log/log.h"
#include "stream/ws.h"

namespace vyx {
namespace {

bool is_inbox_key(std::string_view key) {
  return key.size() >= 8 && key.starts_with("private.") && key.ends_with(".inbox");
}

}  // namespace

void route_ws_message(App& app, std::string_view text) {
  if (!json_nesting_within(text)) return;  // writing it out for the page would recurse
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return;  // also the discarded value of text that is not JSON
  // The object keeps its members in byte order of their keys.
  for (auto& [key, value] : doc.get_ref<json::object_t&>()) {
    if (key == "event" || key == "stream" || key == "success") continue;
    if (key == "balances") {
      app.emit("ws:balances", value);
    } else if (key == "deposit_address") {
      app.emit("ws:deposit_address", value);
    } else if (is_inbox_key(key)) {
      app.emit("ws:inbox", value);
    } else {
      VYX_DEBUG(log::target::ws, "ws bilinmeyen akış", log::quoted("key", key));
    }
  }
}

}  // namespace vyx
