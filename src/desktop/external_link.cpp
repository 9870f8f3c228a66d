/*
 * Decides whether a link may leave the app and hands allowed links to the platform URL opener: the
 * URL is parsed, held to https with a host and a valid port, its lower-cased host is checked for
 * characters a browser rejects, and the host is then matched against the allowlist from the app's
 * config.
 */
#include "desktop/external_link.h"

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>

#include "base/ascii.h"
#include "log/log.h"

namespace vyx {

namespace {

namespace urls = boost::urls;

// Characters a browser refuses in a domain once it is percent-decoded; such a link would not
// open the listed site anyway.
bool has_forbidden_domain_char(std::string_view host) {
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
      case '#':
      case '%':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '^':
      case '|':
        return true;
      default:
        break;
    }
  }
  return false;
}

// The parser keeps any run of digits as the port; one beyond 65535 is no valid URL.
bool port_in_range(std::string_view port) {
  while (!port.empty() && port.front() == '0') port.remove_prefix(1);
  // Leading zeros are dropped first, so "000080" counts as 80; more than five digits left, as in
  // "100000", is out of range, and an empty port counts as 0.
  if (port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) value = value * 10 + static_cast<unsigned>(c - '0');
  return value <= 65535;
}

bool host_listed(std::string_view host, std::span<const std::string> allowed_hosts) {
  for (const std::string& row : allowed_hosts) {
    if (host == row) return true;
    // A suffix match needs a dot just before it: with "site.test" listed, "pay.site.test" passes
    // and "badsite.test" does not.
    if (host.size() > row.size() && host.ends_with(row) &&
        host[host.size() - row.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

bool external_url_allowed(std::string_view url, std::span<const std::string> allowed_hosts) {
  auto parsed = urls::parse_uri(url);
  if (!parsed) return false;
  const urls::url_view& u = *parsed;
  if (u.scheme_id() != urls::scheme::https) return false;
  if (!u.has_authority() || u.host_type() == urls::host_type::none) return false;
  if (u.has_port() && !port_in_range(u.port())) return false;
  const std::string host = lower_ascii(u.host());
  if (host.empty()) return false;
  // The character check applies to registered names only; IP address hosts go straight to the
  // allowlist.
  if (u.host_type() == urls::host_type::name && has_forbidden_domain_char(host)) return false;
  return host_listed(host, allowed_hosts);
}

Result<void, ApiError> open_external(App& app, std::string_view url) {
  if (!external_url_allowed(url, app.config().external_host_allowlist)) {
    VYX_WARN(log::target::ipc, "dış bağlantı allowlist dışı", log::display("url", "[redacted]"));
    return Err(ApiError::bridge("open: host not allowed"));
  }
  if (auto opened = app.platform().url_opener().open_url(url); !opened) {
    return Err(ApiError::bridge("open: " + opened.error()));
  }
  return {};
}

}  // namespace vyx
