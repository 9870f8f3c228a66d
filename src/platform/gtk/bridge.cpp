/*
 * Builds the page-side bridge script with a random token spliced in, and checks and decodes the
 * messages that script posts. The script puts the token in front of each message's JSON;
 * strip_token checks and removes it, then parse_bridge_message yields an invoke, listen, unlisten
 * or close message. Replies go back as '1' or '0' followed by JSON text, which the script splits
 * on the first byte to resolve or reject.
 */
#include "platform/gtk/bridge.h"

#include <sys/random.h>

#include <array>
#include <cstdio>

namespace vyx::platform::gtk {

namespace {

// Runs at document start in the top frame of app pages, before any page script. It keeps its
// own references to the channel and to JSON, so page code that replaces globals later cannot
// change what the bridge sends.
constexpr std::string_view kBridgeScriptHead = R"JS((() => {
  "use strict";
  const token = ")JS";

// In the script, a reply of one byte resolves to null; a failed listen drops its entry so a later
// listen retries, and the last unlisten of a name sends "unlisten".
constexpr std::string_view kBridgeScriptTail = R"JS(";
  const channel = window.webkit.messageHandlers.vyx;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const apply = Reflect.apply;
  const slice = String.prototype.slice;
  const listeners = new Map();  // event name -> { handlers: Set, ready: Promise }

  // Messages are null-prototype objects and the token never enters one: it goes in front of
  // the message text, so no setter, getter or toJSON that page code plants can see it.
  const send = (message) => {
    let text;
    try {
      text = stringify(message);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(token + text).then((reply) => {
      const value = reply.length > 1 ? parse(apply(slice, reply, [1])) : null;
      if (reply[0] === "1") return value;
      throw value;
    });
  };

  const invoke = (command, args) =>
    send({ __proto__: null, k: "invoke", c: String(command), a: args === undefined ? {} : args });

  const listen = (event, handler) => {
    if (typeof handler !== "function") throw new TypeError("listen: handler is not a function");
    const name = String(event);
    let entry = listeners.get(name);
    if (!entry) {
      entry = { handlers: new Set(), ready: null };
      const created = entry;
      created.ready = send({ __proto__: null, k: "listen", e: name }).then(() => undefined, (error) => {
        if (listeners.get(name) === created) listeners.delete(name);
        throw error;
      });
      created.ready.catch(() => {});
      listeners.set(name, entry);
    }
    const slot = { handler };
    entry.handlers.add(slot);
    let active = true;
    const unlisten = () => {
      if (!active) return;
      active = false;
      entry.handlers.delete(slot);
      if (entry.handlers.size === 0 && listeners.get(name) === entry) {
        listeners.delete(name);
        send({ __proto__: null, k: "unlisten", e: name }).catch(() => {});
      }
    };
    unlisten.ready = entry.ready;
    return unlisten;
  };

  const closeWindow = () => send({ __proto__: null, k: "close" });

  // Deliveries carry no secret: in a document without this script, page code may have defined
  // the function they call.
  const deliver = (event, payloadText) => {
    const entry = listeners.get(event);
    if (!entry) return;
    const payload = parse(payloadText);
    for (const slot of [...entry.handlers]) {
      try {
        slot.handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, "__VYX_IPC__",
                        { ...fixed, value: Object.freeze({ invoke, listen, closeWindow }) });
  Object.defineProperty(window, "__VYX_IPC_DELIVER__", { ...fixed, value: deliver });
})();
)JS";

// A copy only when the member exists and is a string; a missing key or a number both give none,
// which callers treat as malformed.
std::optional<std::string> text_field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string bridge_script(std::string_view token) {
  std::string out;
  out.reserve(kBridgeScriptHead.size() + token.size() + kBridgeScriptTail.size());
  out += kBridgeScriptHead;
  out += token;  // hex digits only: nothing to escape
  out += kBridgeScriptTail;
  return out;
}

std::string new_bridge_token() {
  // 16 random bytes, written as 32 lowercase hex digits.
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // A short read or an error (n <= 0) just loops; only positive counts advance, so it ends once
    // all 16 bytes are filled.
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  std::string out;
  out.reserve(32);
  for (unsigned char b : bytes) {
    char hex[3];
    // Each byte gives exactly two digits plus the terminator, filling the 3-byte buffer.
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

std::optional<std::string_view> strip_token(std::string_view text,
                                            std::string_view token) noexcept {
  // An empty token would match every text, so it is refused; a text shorter than the token cannot
  // carry it.
  if (token.empty() || text.size() < token.size()) return std::nullopt;
  // Every byte is compared, so the time taken tells nothing about the token.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    diff |= static_cast<unsigned char>(text[i] ^ token[i]);
  }
  if (diff != 0) return std::nullopt;
  // The view points into `text`, so it lives only as long as the caller's buffer.
  return text.substr(token.size());
}

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  if (text.size() > kMaxBridgeMessageBytes) return Err("bridge: message too large");
  if (!json_nesting_within(text)) return Err("bridge: message nested too deeply");
  // With exceptions off, a parse error yields a discarded value, which fails the is_object test,
  // as do arrays and scalars.
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return Err("bridge: malformed message");
  BridgeMessage m;
  const auto kind = text_field(doc, "k");
  if (!kind) return Err("bridge: malformed message");
  if (*kind == "invoke") {
    auto command = text_field(doc, "c");
    if (!command) return Err("bridge: malformed message");
    m.kind = BridgeMessage::Kind::Invoke;
    m.command = std::move(*command);
    auto args = doc.find("a");
    // Any JSON type is taken as args, null included; only a missing "a" defaults to an empty
    // object.
    m.args = args == doc.end() ? json::object() : std::move(*args);
  } else if (*kind == "listen" || *kind == "unlisten") {
    auto event = text_field(doc, "e");
    // A missing, non-string or ill-formed event gives the invalid-name error for both listen and
    // unlisten.
    if (!event || !valid_event_name(*event)) return Err("bridge: invalid event name");
    m.kind = *kind == "listen" ? BridgeMessage::Kind::Listen : BridgeMessage::Kind::Unlisten;
    m.event = std::move(*event);
  } else if (*kind == "close") {
    m.kind = BridgeMessage::Kind::Close;
  } else {
    return Err("bridge: malformed message");
  }
  return m;
}

bool valid_event_name(std::string_view name) noexcept {
  // 1 to 128 bytes of letters, digits and - / : _; "sync:done" passes, "a b" fails on the space.
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The caller passes serialized JSON; an empty text gives "1" alone, which the script reads as
// null.
std::string success_reply(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + 1);
  out += '1';
  out += json_text;
  return out;
}

std::string failure_reply(const json& value) {
  // Appended rather than `"0" + text`: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
  std::string out = "0";
  // The script parses what follows "0" and throws it as the rejection value.
  out += to_compact(value);
  return out;
}

}  // namespace vyx::platform::gtk
