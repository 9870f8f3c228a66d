/*
 * Scripted save dialog: every ask is recorded and gets the current answer, which stays until a
 * test sets another. The answer starts as cancelled.
 */
#include "support/fake_save_dialog.h"

namespace vyx::testing {

Result<std::optional<platform::SaveLocation>> FakeSaveDialog::ask(
    const platform::SaveRequest& request) {
  std::lock_guard lock(mu_);
  // Recorded even when the answer is a failure.
  requests_.push_back(request);
  return answer_;
}

void FakeSaveDialog::choose(std::filesystem::path path) {
  std::lock_guard lock(mu_);
  platform::SaveLocation location;
  location.uri = "file://" + path.string();
  location.path = std::move(path);
  answer_ = std::optional<platform::SaveLocation>(std::move(location));
}

void FakeSaveDialog::cancel() {
  std::lock_guard lock(mu_);
  answer_ = std::optional<platform::SaveLocation>();
}

void FakeSaveDialog::choose_remote(std::string uri) {
  std::lock_guard lock(mu_);
  // Only the uri is given; the rest is left default.
  answer_ = std::optional<platform::SaveLocation>(platform::SaveLocation{std::move(uri), {}});
}

void FakeSaveDialog::fail(std::string error) {
  std::lock_guard lock(mu_);
  // Every later ask fails with this text.
  answer_ = Err(std::move(error));
}

std::vector<platform::SaveRequest> FakeSaveDialog::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

}  // namespace vyx::testing
