/*
 * Turns launch arguments into deep-link events and dispatches them to the pages. DeepLinkFacility
 * keeps lower-cased schemes, the listeners and one held first-launch link under one mutex; a
 * second launch or raise_first_launch wraps the URL in a one-element JSON array and calls each
 * listener. handle_deep_link parses such a payload, normalises each URL's scheme, keeps those of
 * the program's scheme within the size limit, and for each brings the main window forward and
 * emits the open event.
 */
#include "desktop/deeplink.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "app/config.h"
#include "app/windows.h"
#include "base/ascii.h"
#include "base/json_util.h"
#include "log/log.h"

namespace vyx {

namespace {

namespace urls = boost::urls;

// Only the scheme is normalised: the full normalisation of the URL library also decodes
// escapes such as %26 and %3D in the query, which changes what the page reads from the link.
std::optional<std::string> normalised(std::string_view text) {
  auto parsed = urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  urls::url url(*parsed);
  url.normalize_scheme();
  return std::string(url.buffer());
}

}  // namespace

DeepLinkFacility::DeepLinkFacility(std::vector<std::string> schemes)
    : schemes_([&] {
        // Lower-casing once here lets link_argument compare against the lower-cased parsed scheme,
        // since schemes are case-insensitive.
        for (auto& s : schemes) s = lower_ascii(s);
        return std::move(schemes);
      }()) {}

void DeepLinkFacility::listen(Listener listener) {
  std::lock_guard lock(mu_);
  listeners_.push_back(std::move(listener));
}

std::optional<std::string> DeepLinkFacility::link_argument(
    std::span<const std::string> args) const {
  // More than one argument, or none, is never a link, even when one of them is a URL.
  if (args.size() != 1) return std::nullopt;
  auto parsed = urls::parse_uri(args.front());
  if (!parsed) return std::nullopt;
  const std::string scheme = lower_ascii(parsed->scheme());
  for (const auto& s : schemes_) {
    if (s == scheme) return args.front();
  }
  return std::nullopt;
}

void DeepLinkFacility::on_second_launch(const std::vector<std::string>& args) {
  if (args.empty()) return;
  // A second launch's arguments begin with the program path, which is dropped; an empty list has
  // nothing to check.
  if (auto link = link_argument(std::span(args).subspan(1))) raise(*link);
}

void DeepLinkFacility::hold_first_launch(std::span<const std::string> args) {
  auto link = link_argument(args);
  std::lock_guard lock(mu_);
  first_launch_link_ = std::move(link);
}

void DeepLinkFacility::raise_first_launch() {
  std::optional<std::string> link;
  {
    std::lock_guard lock(mu_);
    // exchange empties the held link, so a second call raises nothing.
    link = std::exchange(first_launch_link_, std::nullopt);
  }
  if (link) raise(*link);
}

void DeepLinkFacility::raise(const std::string& url) {
  const std::string payload = to_compact(json::array({url}));
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mu_);
    // Listeners are copied and called outside the lock, so a listener may call listen without
    // deadlocking on mu_.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(payload);
}

std::optional<std::vector<std::string>> deep_link_payload_urls(std::string_view payload_json) {
  // Without exceptions bad JSON yields a discarded value, which is_array rejects.
  const json payload = json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (!payload.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(payload.size());
  for (const auto& item : payload) {
    // One element that is not a string or not a URL discards the whole payload.
    if (!item.is_string()) return std::nullopt;
    auto text = normalised(item.get_ref<const std::string&>());
    if (!text) return std::nullopt;
    out.push_back(std::move(*text));
  }
  return out;
}

void handle_deep_link(App& app, std::string_view payload_json) {
  auto urls = deep_link_payload_urls(payload_json);
  if (!urls) return;
  const std::string prefix = std::string(kDeepLinkScheme) + "://";
  for (const auto& text : *urls) {
    // The limit counts bytes of the normalised text, and the prefix check lower-cases the whole
    // text so it ignores case.
    if (text.size() > kMaxDeepLinkBytes || !lower_ascii(text).starts_with(prefix)) {
      VYX_WARN(log::target::deeplink, "derin bağlantı reddedildi (şema)");
      continue;
    }
    show_main_window(app);
    app.emit_when_main_listens(kDeepLinkOpenEvent, json{{"url", text}});
  }
}

}  // namespace vyx
