// The shared record of the HTTP layer: API base and origin, allowlist, user agent, the HTTP
// client with its cookie jar, and the CSRF token; and the stop slot of the WebSocket task.
#pragma once

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/allowlist.h"
#include "net/http_client.h"
#include "runtime/stop_signal.h"

namespace vyx {

// A value behind a reader-writer lock. Readers copy it out; the lock is never held by callers.
template <class T>
class RwLocked {
 public:
  explicit RwLocked(T value = T{}) : value_(std::move(value)) {}
  RwLocked(const RwLocked&) = delete;
  RwLocked& operator=(const RwLocked&) = delete;

  T get() const {
    std::shared_lock lock(mu_);
    return value_;
  }
  // The old value is dropped after the lock is released.
  void set(T value) {
    T old;
    {
      std::unique_lock lock(mu_);
      old = std::exchange(value_, std::move(value));
    }
  }
  // Runs `fn` on the value under the read lock; keep it short and never wait inside.
  template <class F>
  decltype(auto) read(F&& fn) const {
    std::shared_lock lock(mu_);
    return std::forward<F>(fn)(value_);
  }

 private:
  mutable std::shared_mutex mu_;
  T value_;
};

// The HTTP client with its cookie jar. Copies share both; the jar is the client's cookie store,
// so it lives as long as the last copy, which may be a request still under way.
struct HttpClient {
  std::shared_ptr<CurlClient> client;
  std::shared_ptr<CookieJar> jar;
};

struct NetState {
  // `engines` holds the engine of `client` and those of every client that replaces it.
  NetState(boost::urls::url base_url, boost::urls::url origin, std::vector<AllowRule> allow_rules,
           std::string user_agent, std::shared_ptr<EngineRegistry> engines, HttpClient client)
      : base_url(std::move(base_url)),
        origin(std::move(origin)),
        allow_rules(std::move(allow_rules)),
        user_agent(std::move(user_agent)),
        engines(std::move(engines)),
        http_client(std::move(client)) {}

  // Fixed at start; read without locking.
  const boost::urls::url base_url;
  const boost::urls::url origin;
  const std::vector<AllowRule> allow_rules;
  const std::string user_agent;
  // Every engine of this layer's clients, old ones still finishing included; stopped at shutdown.
  const std::shared_ptr<EngineRegistry> engines;
  // Replaced as a whole by reset_client.
  RwLocked<HttpClient> http_client;
  // The signed-in session's token; absent at start.
  RwLocked<std::optional<std::string>> csrf_token;
};

// A new client with an empty jar, the default headers and the connection settings. A client
// that cannot be built stops the program: nothing here depends on input.
HttpClient build_client(std::string_view user_agent);
HttpClient build_client(std::string_view user_agent, const ClientSettings& settings,
                        EngineRegistry* engines = nullptr);

// Replaces the client and its jar with fresh ones, then forgets the CSRF token; the two are
// separate steps. Requests under way finish on the client they started with. After shutdown
// stopped the engines, the new client takes no requests.
void reset_client(NetState& net);

// The Cookie header the client would send to the URL, from its jar.
std::optional<std::string> cookie_header_for(const HttpClient& client,
                                             const boost::urls::url_view& url);
// The same for the current client, under the read lock of http_client.
std::optional<std::string> cookie_header_for(const NetState& net, const boost::urls::url_view& url);

// The stop slot of the private WebSocket task.
struct WsStopSlot {
  std::mutex mu;
  std::optional<StopSender> sender;
};

// Puts the sender of a newly started task in the slot; a sender still there is fired.
void put_ws_stop(WsStopSlot& slot, StopSender sender);
// Takes the sender out and fires it; nothing happens on an empty slot.
void stop_ws(WsStopSlot& slot);

}  // namespace vyx
