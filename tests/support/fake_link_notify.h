// A URL opener and a notifier that record what they were given, for tests of the core.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "platform/url_opener.h"

namespace vyx::testing {

class FakeUrlOpener final : public platform::UrlOpener {
 public:
  Status open_url(std::string_view url) override;
  std::vector<std::string> opened() const;
  void fail_with(std::optional<std::string> error);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
  std::optional<std::string> error_;
};

struct ShownNotification {
  std::string title;
  std::optional<std::string> body;
  bool operator==(const ShownNotification&) const = default;
};

// Answers each notification at once.
class FakeNotifier final : public platform::Notifier {
 public:
  void show(std::string_view title, std::optional<std::string_view> body,
            platform::NotifyDone done) override;
  std::vector<ShownNotification> shown() const;
  void fail_with(std::optional<std::string> error);

 private:
  mutable std::mutex mu_;
  std::vector<ShownNotification> shown_;
  std::optional<std::string> error_;
};

}  // namespace vyx::testing
