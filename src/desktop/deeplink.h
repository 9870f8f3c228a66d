// Links of the program's URL scheme: the facility that turns launches into link events, and the
// handler that filters them and hands them to the pages.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace vyx {

// Raised by the facility with a JSON array of URL strings.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";
// Sent to every window with {"url": text}.
inline constexpr std::string_view kDeepLinkOpenEvent = "deeplink:open";
inline constexpr std::size_t kMaxDeepLinkBytes = 4096;

class DeepLinkFacility {
 public:
  // Receives the payload of each event: JSON text of an array of URL strings.
  using Listener = std::function<void(std::string_view payload_json)>;

  explicit DeepLinkFacility(std::vector<std::string> schemes);

  // Listeners stay for the life of the facility and see the events raised after they were added.
  void listen(Listener listener);

  // A later launch handed over its arguments, program path first.
  void on_second_launch(const std::vector<std::string>& args);

  // This launch's own arguments, without the program path: a link among them is kept, and
  // raised once by raise_first_launch, when set-up has begun to listen.
  void hold_first_launch(std::span<const std::string> args);
  void raise_first_launch();

  // The URL when the arguments (program path excluded) are exactly one URL of a registered
  // scheme.
  std::optional<std::string> link_argument(std::span<const std::string> args) const;

 private:
  void raise(const std::string& url);

  const std::vector<std::string> schemes_;  // lower case
  std::mutex mu_;
  std::vector<Listener> listeners_;
  std::optional<std::string> first_launch_link_;
};

// The URLs of an event payload in the parser's normalised text (scheme in lower case, everything
// else as sent); nothing when the payload is not an array of strings that all parse as URLs.
std::optional<std::vector<std::string>> deep_link_payload_urls(std::string_view payload_json);

// The listener of kDeepLinkEvent: per accepted URL, in order, brings "main" forward and sends
// kDeepLinkOpenEvent to every window once the page of "main" listens for it.
void handle_deep_link(App& app, std::string_view payload_json);

}  // namespace vyx
