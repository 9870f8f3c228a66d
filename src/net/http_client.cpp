#include "net/http_client.h"

#include <algorithm>
#include <cstdlib>

namespace vyx {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return same_name(h.first, name); });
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

bool is_http_url(std::string_view url) {
  return url.size() > 5 && same_name(url.substr(0, 5), "http:");
}

// curl never reads the upper-case HTTP_PROXY: on a CGI server a request's "Proxy" header turns
// into that variable. Nothing sets our environment from outside, so it counts when http_proxy
// is not set, as curl lets the upper-case name count for every other scheme (an empty value
// meaning no proxy there too). NO_PROXY still applies to an explicit proxy.
const char* upper_case_http_proxy() {
  if (std::getenv("http_proxy") != nullptr) return nullptr;
  return std::getenv("HTTP_PROXY");
}

}  // namespace

std::shared_ptr<CurlClient> CurlClient::create(std::string user_agent,
                                               std::shared_ptr<CookieJar> jar,
                                               ClientSettings settings) {
  if (!jar) return nullptr;
  auto engine = HttpEngine::start();
  if (!engine) return nullptr;
  return std::shared_ptr<CurlClient>(
      new CurlClient(std::move(user_agent), std::move(jar), settings, std::move(engine)));
}

CurlClient::CurlClient(std::string user_agent, std::shared_ptr<CookieJar> jar,
                       ClientSettings settings, std::unique_ptr<HttpEngine> engine)
    : user_agent_(std::move(user_agent)),
      jar_(std::move(jar)),
      settings_(settings),
      engine_(std::move(engine)) {}

std::unique_ptr<Transfer> CurlClient::prepare(const HttpRequest& req) const {
  auto t = std::make_unique<Transfer>(engine_->easy_handle());
  CURL* e = t->easy();
  if (e == nullptr) return nullptr;
  bool ok = true;
  auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };

  set(curl_easy_setopt(e, CURLOPT_URL, req.url.c_str()));
  // The path goes out exactly as the allowlist saw it: curl would otherwise squash dot segments
  // ("/deposit_address/." into "/deposit_address/", a path no row admits).
  set(curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L));
  set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  if (is_http_url(req.url)) {
    if (const char* proxy = upper_case_http_proxy()) set(curl_easy_setopt(e, CURLOPT_PROXY, proxy));
  }
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)));
  // New requests wait for a connection that may turn out to multiplex instead of opening more.
  set(curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(settings_.connect_timeout.count())));
  const auto timeout = req.timeout.value_or(settings_.default_timeout);
  set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
  set(curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L));
  set(curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings_.keepalive.count())));
  set(curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings_.keepalive.count())));
  set(curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(settings_.max_idle.count())));
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent_.c_str()));
  // The jar is the cookie store: an empty file name switches the engine on, reading nothing.
  set(curl_easy_setopt(e, CURLOPT_SHARE, jar_->share()));
  set(curl_easy_setopt(e, CURLOPT_COOKIEFILE, ""));

  curl::SlistPtr& list = t->headers;
  for (const auto& [name, value] : req.headers) {
    ok = ok && curl::slist_append(list, header_line(name, value).c_str());
  }
  if (!has_header(req.headers, "Accept")) {
    ok = ok && curl::slist_append(list, "Accept: application/json");
  }
  // No "Expect: 100-continue" round trip before bodies.
  ok = ok && curl::slist_append(list, "Expect:");

  if (const auto* bytes = std::get_if<std::string>(&req.body)) {
    t->request_body = *bytes;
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
  }
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get()));
  if (!ok) return nullptr;
  return t;
}

Task<TransferOutcome> CurlClient::send(HttpRequest request) {
  std::unique_ptr<Transfer> t = prepare(request);
  if (!t) {
    TransferOutcome failed;
    failed.code = CURLE_FAILED_INIT;
    co_return failed;
  }
  co_return co_await engine_->perform(std::move(t));
}

}  // namespace vyx
