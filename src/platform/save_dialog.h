// The system's save dialog: the user picks where a file goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace vyx::platform {

// One entry of the dialog's file-type list, matching names that end in "." + extension.
struct FileFilter {
  std::string name;       // shown to the user, e.g. "CSV"
  std::string extension;  // without the dot, e.g. "csv"
};

struct SaveRequest {
  std::string proposed_name;  // the name field's starting text
  std::optional<FileFilter> filter;
};

// Where the user chose to save.
struct SaveLocation {
  std::string uri;                            // the location as the dialog names it
  std::optional<std::filesystem::path> path;  // none when it is no local file (e.g. a remote share)
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Shows a dialog and waits for the user: the chosen location, or none when the user cancelled.
  // An error when no dialog could be shown or the desktop went away while it was open.
  // Blocks: call it off the main thread. Any number of dialogs may be open at once.
  virtual Result<std::optional<SaveLocation>> ask(const SaveRequest& request) = 0;
};

class UnavailableSaveDialog final : public SaveDialog {
 public:
  Result<std::optional<SaveLocation>> ask(const SaveRequest&) override {
    return Err("save dialog unavailable");
  }
};

}  // namespace vyx::platform
