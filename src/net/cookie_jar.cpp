/*
 * Holds cookies in a curl share handle that concurrent transfers use, guarded by one mutex per
 * kind of shared data. It rebuilds a Cookie header by listing the share's Netscape lines, parsing
 * them and filtering them against the URL. The filtering takes the time as a parameter.
 */
#include "net/cookie_jar.h"

#include "base/ascii.h"

#include <algorithm>
#include <charconv>

namespace vyx {

namespace {

bool is_ip_literal(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool domain_matches(const StoredCookie& c, std::string_view host) {
  const std::string domain = lower_ascii(c.domain);
  if (host == domain) return true;
  // The host is already lower case here. With domain "ex.com", host "api.ex.com" matches through
  // the dot before the suffix, but "badex.com" does not. An IP host matches only exactly.
  if (!c.include_subdomains || is_ip_literal(host) || host.size() <= domain.size()) return false;
  return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 section 5.1.4.
bool path_matches(std::string_view cookie_path, std::string_view request_path) {
  if (cookie_path.empty()) cookie_path = "/";
  if (cookie_path == request_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // The request path is longer here, so the index is in range. Cookie "/api" fits "/api/x" but not
  // "/apix".
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

bool is_secure_target(boost::urls::url_view url, std::string_view host) {
  const std::string scheme = lower_ascii(url.scheme());
  return scheme == "https" || scheme == "wss" || host == "localhost" || host == "127.0.0.1" ||
         host == "::1";
}

}  // namespace

std::shared_ptr<CookieJar> CookieJar::create() {
  curl::ensure_global_init();
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<CookieJar> jar(new CookieJar());
  jar->share_.reset(curl_share_init());
  if (!jar->share_) return nullptr;
  CURLSH* s = jar->share_.get();
  // The jar's own address is the callbacks' user data, so they reach locks_. Only cookie data is
  // shared, and a failure at any step returns nullptr, dropping the jar.
  if (curl_share_setopt(s, CURLSHOPT_LOCKFUNC, &CookieJar::lock) != CURLSHE_OK ||
      curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock) != CURLSHE_OK ||
      curl_share_setopt(s, CURLSHOPT_USERDATA, jar.get()) != CURLSHE_OK ||
      curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    return nullptr;
  }
  return jar;
}

void CookieJar::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // Shared and exclusive access both take the mutex outright. Each kind of data has its own slot.
  static_cast<CookieJar*>(self)->locks_[static_cast<std::size_t>(data)].lock();
}

void CookieJar::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CookieJar*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
}

std::vector<std::string> CookieJar::netscape_lines() const {
  std::vector<std::string> lines;
  // A handle of our own attached to the share: curl takes the cookie lock while it lists.
  curl::EasyPtr reader(curl_easy_init());
  if (!reader || curl_easy_setopt(reader.get(), CURLOPT_SHARE, share_.get()) != CURLE_OK) {
    return lines;
  }
  curl_slist* raw = nullptr;
  // Any failure yields an empty list, the same as an empty jar.
  if (curl_easy_getinfo(reader.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) return lines;
  curl::SlistPtr list(raw);
  for (const curl_slist* item = list.get(); item != nullptr; item = item->next) {
    lines.emplace_back(item->data);
  }
  return lines;
}

std::optional<std::string> CookieJar::cookie_header(boost::urls::url_view url) const {
  std::vector<StoredCookie> cookies;
  // Lines that do not parse are skipped rather than failing the whole header.
  for (const std::string& line : netscape_lines()) {
    if (auto c = parse_netscape_line(line)) cookies.push_back(std::move(*c));
  }
  return cookie_header_from(cookies, url, std::time(nullptr));
}

std::optional<StoredCookie> parse_netscape_line(std::string_view line) {
  std::vector<std::string_view> f;
  std::size_t start = 0;
  // Only the first six tabs split. The seventh field runs to the end, so a value may itself hold
  // tabs.
  while (f.size() < 6) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) break;
    f.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  if (f.size() != 6) return std::nullopt;
  f.push_back(line.substr(start));

  StoredCookie c;
  std::string_view domain = f[0];
  constexpr std::string_view kHttpOnly = "#HttpOnly_";
  if (domain.starts_with(kHttpOnly)) {
    c.http_only = true;
    domain.remove_prefix(kHttpOnly.size());
  }
  if (domain.starts_with('.')) domain.remove_prefix(1);
  c.domain = std::string(domain);
  c.include_subdomains = f[1] == "TRUE";
  c.path = std::string(f[2]);
  c.secure = f[3] == "TRUE";
  // The expiry must be a whole decimal number, or the line is dropped.
  const auto [end, ec] = std::from_chars(f[4].data(), f[4].data() + f[4].size(), c.expires);
  if (ec != std::errc() || end != f[4].data() + f[4].size()) return std::nullopt;
  c.name = std::string(f[5]);
  c.value = std::string(f[6]);
  return c;
}

std::optional<std::string> cookie_header_from(std::span<const StoredCookie> cookies,
                                              boost::urls::url_view url, std::time_t now) {
  const std::string host = lower_ascii(url.encoded_host_address());
  std::string_view request_path = url.encoded_path();
  // An empty or relative path is matched as "/".
  if (request_path.empty() || request_path.front() != '/') request_path = "/";
  const bool secure_target = is_secure_target(url, host);

  std::vector<const StoredCookie*> fitting;
  for (const StoredCookie& c : cookies) {
    // A cookie expiring exactly now is still sent. An expiry of 0 never expires here.
    if (c.expires != 0 && c.expires < now) continue;
    if (c.secure && !secure_target) continue;
    if (!domain_matches(c, host) || !path_matches(c.path, request_path)) continue;
    fitting.push_back(&c);
  }
  if (fitting.empty()) return std::nullopt;
  // The sort is stable, so cookies with paths of equal length keep curl's order.
  std::stable_sort(
      fitting.begin(), fitting.end(),
      [](const StoredCookie* a, const StoredCookie* b) { return a->path.size() > b->path.size(); });
  std::string header;
  for (const StoredCookie* c : fitting) {
    if (!header.empty()) header += "; ";
    header += c->name;
    header += '=';
    header += c->value;
  }
  return header;
}

}  // namespace vyx
