/*
 * Parses the configured API base into an absolute URL and derives from it a lower-case origin of
 * scheme, host and any non-default port. Both functions report failure as error text instead of
 * throwing.
 */
#include "net/api_base.h"

#include "base/ascii.h"

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>
#include <charconv>
#include <optional>

namespace vyx {

namespace urls = boost::urls;

namespace {

// The port as a number, or nullopt when it does not fit 16 bits. port_number() would wrap.
std::optional<std::uint16_t> port_value(std::string_view text) {
  // The whole text must be consumed and fit 16 bits, so "80x" and "70000" give nullopt, while
  // "080" gives 80.
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<urls::url> parse_api_base(std::string_view text) {
  auto parsed = urls::parse_uri(text);
  if (!parsed) return Err("base api url: " + parsed.error().message());
  if (parsed->has_port() && !parsed->port().empty() && !port_value(parsed->port())) {
    return Err(std::string("base api url: invalid port number"));
  }
  return urls::url(*parsed);
}

Result<urls::url> derive_origin(urls::url_view base) {
  std::string text = lower_ascii(base.scheme());
  text += "://";
  const std::string host = lower_ascii(base.encoded_host());
  text += host.empty() ? "localhost" : host;
  if (base.has_port() && !base.port().empty()) {
    const auto port = port_value(base.port());
    if (!port) return Err(std::string("origin: invalid port number"));
    if (*port != urls::default_port(base.scheme_id())) {
      // Two appends: g++ 12 at -O3 warns falsely (-Wstringop-overflow) on `":" + text`.
      text += ':';
      text += std::to_string(*port);
    }
  }
  auto parsed = urls::parse_uri(text);
  if (!parsed) return Err("origin: " + parsed.error().message());
  return urls::url(*parsed);
}

}  // namespace vyx
