// A clipboard in memory that records each call, for tests of the core.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace vyx::testing {

class FakeClipboard final : public platform::Clipboard {
 public:
  Status write_text(std::string_view text) override;
  Result<std::string> read_text() override;
  Status clear() override;

  // Test side: what another program puts on the clipboard.
  void copy_elsewhere(std::string text);
  void copy_image_elsewhere();
  // The text on the clipboard; none when it is empty or holds something else.
  std::optional<std::string> text() const;
  bool empty() const;
  // "write", "read" and "clear", in call order.
  std::vector<std::string> calls() const;
  // While set, the calls of that kind fail with the text.
  void fail_writes(std::optional<std::string> error);
  void fail_reads(std::optional<std::string> error);
  void fail_clears(std::optional<std::string> error);

 private:
  enum class Content { Empty, Text, Image };
  mutable std::mutex mu_;
  Content content_ = Content::Empty;
  std::string text_;
  std::vector<std::string> calls_;
  std::optional<std::string> write_error_, read_error_, clear_error_;
};

}  // namespace vyx::testing
