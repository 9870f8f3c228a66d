// The in-memory cookie store of one HTTP client: a curl share handle holding the cookies, which
// every transfer of that client fills from "Set-Cookie" and sends from.
#pragma once

#include <array>
#include <boost/url/url_view.hpp>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/curl_handles.h"

namespace vyx {

class CookieJar {
 public:
  // Nullptr when curl cannot make the share handle.
  static std::shared_ptr<CookieJar> create();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Attach to a transfer with CURLOPT_SHARE; the jar must outlive every transfer using it.
  CURLSH* share() const { return share_.get(); }

  // Every cookie held, as curl's Netscape lines. Safe while transfers run on other threads.
  std::vector<std::string> netscape_lines() const;

  // The Cookie header value a request to this URL carries; nullopt when no cookie applies.
  std::optional<std::string> cookie_header(boost::urls::url_view url) const;

 private:
  CookieJar() = default;
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  curl::SharePtr share_;
};

// One line of the Netscape cookie list.
struct StoredCookie {
  std::string domain;  // without the leading "." and the "#HttpOnly_" prefix
  bool include_subdomains = false;
  std::string path;
  bool secure = false;
  std::int64_t expires = 0;  // seconds since the epoch; 0 for a session cookie
  std::string name;
  std::string value;
  bool http_only = false;
};

std::optional<StoredCookie> parse_netscape_line(std::string_view line);

// RFC 6265 section 5.4: the cookies whose domain, path, secure flag and expiry fit the URL,
// longer paths first, joined with "; ". Secure cookies go to https and wss, and to the
// loopback hosts that curl treats as secure too.
std::optional<std::string> cookie_header_from(std::span<const StoredCookie> cookies,
                                              boost::urls::url_view url, std::time_t now);

}  // namespace vyx
