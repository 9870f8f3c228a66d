#include "net/mod.h"

#include <cstdio>
#include <cstdlib>

namespace vyx {

namespace {

// Fatal, like the other start-up failures: the text goes to the standard error stream.
[[noreturn]] void client_build_failed(std::string_view why) {
  std::fprintf(stderr, "http client: %.*s\n", static_cast<int>(why.size()), why.data());
  std::abort();
}

bool is_header_text(std::string_view v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

HttpClient build_client(std::string_view user_agent) {
  return build_client(user_agent, {});
}

HttpClient build_client(std::string_view user_agent, const ClientSettings& settings,
                        EngineRegistry* engines) {
  if (!is_header_text(user_agent)) client_build_failed("user agent is not a header value");
  auto jar = CookieJar::create();
  if (!jar) client_build_failed("cookie jar");
  auto client = CurlClient::create(std::string(user_agent), jar, settings, engines);
  if (!client) client_build_failed("engine");
  return HttpClient{std::move(client), std::move(jar)};
}

void reset_client(NetState& net) {
  HttpClient fresh = build_client(net.user_agent, {}, net.engines.get());
  net.http_client.set(std::move(fresh));
  net.csrf_token.set(std::nullopt);
}

std::optional<std::string> cookie_header_for(const HttpClient& client,
                                             const boost::urls::url_view& url) {
  if (!client.jar) return std::nullopt;
  return client.jar->cookie_header(url);
}

std::optional<std::string> cookie_header_for(const NetState& net,
                                             const boost::urls::url_view& url) {
  return net.http_client.read([&](const HttpClient& c) { return cookie_header_for(c, url); });
}

// Both fire under the slot's lock: once either returns, the stopped task's last word has been
// said, also when another caller took the sender out first.
void put_ws_stop(WsStopSlot& slot, StopSender sender) {
  std::lock_guard lock(slot.mu);
  std::optional<StopSender> previous = std::exchange(slot.sender, std::move(sender));
  if (previous) previous->fire();
}

void stop_ws(WsStopSlot& slot) {
  std::lock_guard lock(slot.mu);
  std::optional<StopSender> sender = std::exchange(slot.sender, std::nullopt);
  if (sender) sender->fire();
}

}  // namespace vyx
