// A save dialog that answers as the test scripted it and records what it was asked.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/save_dialog.h"

namespace vyx::testing {

class FakeSaveDialog : public platform::SaveDialog {
 public:
  Result<std::optional<platform::SaveLocation>> ask(const platform::SaveRequest& request) override;

  // The next answers: the user picks this file, or cancels, or picks a location without a
  // file-system path, or no dialog can be shown. The last one set stays for later asks.
  void choose(std::filesystem::path path);
  void cancel();
  void choose_remote(std::string uri);
  void fail(std::string error);

  std::vector<platform::SaveRequest> requests() const;

 private:
  mutable std::mutex mu_;
  Result<std::optional<platform::SaveLocation>> answer_ =
      std::optional<platform::SaveLocation>();  // cancelled
  std::vector<platform::SaveRequest> requests_;
};

}  // namespace vyx::testing
