// From one text frame of the private stream to the page events it carries.
#include <cstddef>

#include "log.h"
#include "ws.h"

namespace vyx {
namespace {

// Deeper documents are dropped: writing them out again for the page recurses once per level.
constexpr std::size_t kMaxDepth = 128;

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return false;
}

bool is_inbox_key(std::string_view key) {
  return key.size() >= 8 && key.starts_with("private.") && key.ends_with(".inbox");
}

}  // namespace

void route_ws_message(App& app, std::string_view text) {
  if (nests_deeper_than(text, kMaxDepth)) return;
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
