// One HTTP client: its engine, its cookie jar and the settings every request gets.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "net/cookie_jar.h"
#include "net/http_engine.h"

namespace vyx {

struct ClientSettings {
  std::chrono::milliseconds connect_timeout{10'000};  // TCP, TLS and any proxy tunnel
  std::chrono::milliseconds default_timeout{10'000};  // a request that names none
  std::chrono::seconds keepalive{15};
  std::chrono::seconds max_idle{90};  // pooled connections idle longer are not reused
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // sent as it is
  std::string url;
  HeaderList headers;  // values already checked to be header text
  // No body, raw bytes (their content type among the headers), or a multipart form.
  std::variant<std::monostate, std::string, FormFields> body;
  std::optional<std::chrono::milliseconds> timeout;  // a positive value; default when none
};

class CurlClient {
 public:
  // Nullptr when the engine cannot start. The engine is entered in `engines` when given.
  static std::shared_ptr<CurlClient> create(std::string user_agent, std::shared_ptr<CookieJar> jar,
                                            ClientSettings settings = {},
                                            EngineRegistry* engines = nullptr);
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // Adds the defaults ("Accept: application/json", the user agent, the jar's cookies), sends,
  // and stores the response's cookies in the jar. Redirects are not followed.
  Task<TransferOutcome> send(HttpRequest request);

  const std::shared_ptr<CookieJar>& jar() const { return jar_; }

 private:
  CurlClient(std::string user_agent, std::shared_ptr<CookieJar> jar, ClientSettings settings,
             curl::SlistPtr default_headers, std::unique_ptr<HttpEngine> engine);
  // The options every request of this client shares, set once per easy handle.
  static bool set_up_handle(CURL* easy, const std::string& user_agent, const CookieJar& jar,
                            const ClientSettings& settings);
  // A transfer for the request; its body text is moved in.
  std::unique_ptr<Transfer> prepare(HttpRequest& request) const;

  std::string user_agent_;
  std::shared_ptr<CookieJar> jar_;
  ClientSettings settings_;
  curl::SlistPtr default_headers_;      // of a bodiless request that names no header itself
  std::unique_ptr<HttpEngine> engine_;  // last: stopped before the jar and the list go
};

}  // namespace vyx
