#include "net/http_client.h"

#include <algorithm>
#include <cstdlib>

#include "base/ascii.h"

namespace vyx {

namespace {

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return iequals_ascii(h.first, name); });
}

// curl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
std::string header_line(std::string_view name, std::string_view value) {
  const bool blank =
      std::all_of(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t'; });
  if (blank) return std::string(name) + ";";
  return std::string(name) + ": " + std::string(value);
}

bool method_carries_body(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// Whether the URL's text starts with the scheme and its colon, in any letter case.
bool has_scheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && url[scheme.size()] == ':' &&
         iequals_ascii(url.substr(0, scheme.size()), scheme);
}

// curl never reads the upper-case HTTP_PROXY: on a CGI server a request's "Proxy" header turns
// into that variable. Nothing sets our environment from outside, so it counts when http_proxy
// is not set, as curl lets the upper-case name count for every other scheme (an empty value
// meaning no proxy there too). NO_PROXY still applies to an explicit proxy.
const char* upper_case_http_proxy() {
  if (std::getenv("http_proxy") != nullptr) return nullptr;
  return std::getenv("HTTP_PROXY");
}

// "Accept" unless the request names its own, and no "Expect: 100-continue" round trip before
// bodies.
bool append_default_headers(curl::SlistPtr& list, const HeaderList& request_headers) {
  bool ok = true;
  if (!has_header(request_headers, "Accept")) {
    ok = curl::slist_append(list, "Accept: application/json");
  }
  return ok && curl::slist_append(list, "Expect:");
}

Task<TransferOutcome> failed_transfer() {
  TransferOutcome failed;
  failed.code = CURLE_FAILED_INIT;
  co_return failed;
}

}  // namespace

std::shared_ptr<CurlClient> CurlClient::create(std::string user_agent,
                                               std::shared_ptr<CookieJar> jar,
                                               ClientSettings settings, EngineRegistry* engines) {
  if (!jar) return nullptr;
  curl::SlistPtr defaults;
  if (!append_default_headers(defaults, {})) return nullptr;
  auto engine = HttpEngine::start(
      [user_agent, jar, settings](CURL* e) { return set_up_handle(e, user_agent, *jar, settings); },
      engines);
  if (!engine) return nullptr;
  return std::shared_ptr<CurlClient>(new CurlClient(std::move(user_agent), std::move(jar), settings,
                                                    std::move(defaults), std::move(engine)));
}

CurlClient::CurlClient(std::string user_agent, std::shared_ptr<CookieJar> jar,
                       ClientSettings settings, curl::SlistPtr default_headers,
                       std::unique_ptr<HttpEngine> engine)
    : user_agent_(std::move(user_agent)),
      jar_(std::move(jar)),
      settings_(settings),
      default_headers_(std::move(default_headers)),
      engine_(std::move(engine)) {}

bool CurlClient::set_up_handle(CURL* e, const std::string& user_agent, const CookieJar& jar,
                               const ClientSettings& settings) {
  bool ok = true;
  auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  // The path goes out exactly as the allowlist saw it: curl would otherwise squash dot segments
  // ("/deposit_address/." into "/deposit_address/", a path no row admits).
  set(curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(settings.connect_timeout.count())));
  set(curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L));
  set(curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings.keepalive.count())));
  set(curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings.keepalive.count())));
  set(curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(settings.max_idle.count())));
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str()));
  // The jar is the cookie store: an empty file name switches the engine on, reading nothing.
  set(curl_easy_setopt(e, CURLOPT_SHARE, jar.share()));
  set(curl_easy_setopt(e, CURLOPT_COOKIEFILE, ""));
  return ok;
}

// Sets every option that differs between requests, each time: the handle may come from an
// earlier request, whose method, headers, body and time-out must not carry over.
std::unique_ptr<Transfer> CurlClient::prepare(HttpRequest& req) const {
  std::unique_ptr<Transfer> t = engine_->transfer();
  if (!t) return nullptr;
  CURL* e = t->easy();
  bool ok = true;
  auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };

  set(curl_easy_setopt(e, CURLOPT_URL, req.url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str()));
  const auto timeout = req.timeout.value_or(settings_.default_timeout);
  set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
  t->timeout = timeout;
  // Over TLS a new request waits for a connection that may turn out to multiplex (HTTP/2)
  // instead of opening another. Plain http is HTTP/1.1 here, and curl would make it wait for
  // the first answer on the host's first connection.
  set(curl_easy_setopt(e, CURLOPT_PIPEWAIT, has_scheme(req.url, "https") ? 1L : 0L));
  // Per request, as it depends on the scheme; null leaves the choice to the environment.
  const char* proxy = has_scheme(req.url, "http") ? upper_case_http_proxy() : nullptr;
  set(curl_easy_setopt(e, CURLOPT_PROXY, proxy));

  curl::SlistPtr& list = t->headers;
  const bool default_headers_only = req.headers.empty() && !method_carries_body(req.method);
  if (!default_headers_only) {
    for (const auto& [name, value] : req.headers) {
      ok = ok && curl::slist_append(list, header_line(name, value).c_str());
    }
    ok = ok && append_default_headers(list, req.headers);
  }

  // No body from before: each of these also picks a method, so the one that fits goes last.
  // A handle that sent a HEAD reads bodies again.
  set(curl_easy_setopt(e, CURLOPT_NOBODY, 0L));
  set(curl_easy_setopt(e, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr)));
  set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1)));
  set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr)));
  if (auto* bytes = std::get_if<std::string>(&req.body)) {
    t->request_body = std::move(*bytes);
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(t->request_body.size())));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data()));
  } else if (const auto* form = std::get_if<FormFields>(&req.body)) {
    t->mime.reset(curl_mime_init(e));
    ok = ok && t->mime != nullptr;
    for (const auto& [name, value] : *form) {
      if (!ok) break;
      curl_mimepart* part = curl_mime_addpart(t->mime.get());
      ok = part != nullptr && curl_mime_name(part, name.c_str()) == CURLE_OK &&
           curl_mime_data(part, value.data(), value.size()) == CURLE_OK;
    }
    if (ok) set(curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime.get()));
  } else if (method_carries_body(req.method)) {
    // An empty body with its length, and without curl's form content type.
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, ""));
    if (!has_header(req.headers, "Content-Type"))
      ok = ok && curl::slist_append(list, "Content-Type:");
  } else {
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
    // A HEAD answer has no body, whatever its Content-Length says: without this curl waits for
    // one until the time-out.
    if (req.method == "HEAD") set(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
  }
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER,
                       default_headers_only ? default_headers_.get() : list.get()));
  if (!ok) return nullptr;
  return t;
}

// Not a coroutine itself: the awaitable of the transfer is handed on, one frame fewer.
Task<TransferOutcome> CurlClient::send(HttpRequest request) {
  std::unique_ptr<Transfer> t = prepare(request);
  if (!t) return failed_transfer();
  return engine_->perform(std::move(t));
}

}  // namespace vyx
