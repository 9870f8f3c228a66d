// Plain text on the system clipboard. Each call is serialised by the implementation.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vyx::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Puts the text on the clipboard as plain text, replacing what was there.
  virtual Status write_text(std::string_view text) = 0;
  // The clipboard's text. Fails when it holds no text (nothing, or an image) or cannot be read.
  virtual Result<std::string> read_text() = 0;
  // Empties the clipboard, whoever put its content there.
  virtual Status clear() = 0;
};

// A clipboard that is not there: every call fails with the same text.
class UnavailableClipboard final : public Clipboard {
 public:
  Status write_text(std::string_view) override { return Err("clipboard unavailable"); }
  Result<std::string> read_text() override { return Err("clipboard unavailable"); }
  Status clear() override { return Err("clipboard unavailable"); }
};

}  // namespace vyx::platform
