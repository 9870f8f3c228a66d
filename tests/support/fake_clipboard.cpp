/*
 * Keeps an in-memory clipboard for tests: a content kind (empty, text or image) together with a
 * text. write_text, read_text and clear each log their name in calls_ before anything else, so
 * failed calls are logged too. copy_elsewhere and copy_image_elsewhere change the content without
 * a log entry, standing for another program. An error set by fail_writes, fail_reads or
 * fail_clears is returned by every matching call until it is reset with nullopt. Every member
 * holds mu_, so calls from several threads are serialized.
 */
#include "support/fake_clipboard.h"

namespace vyx::testing {

Status FakeClipboard::write_text(std::string_view text) {
  std::lock_guard lock(mu_);
  calls_.push_back("write");
  if (write_error_) return Err(*write_error_);
  content_ = Content::Text;
  text_ = std::string(text);
  return {};
}

Result<std::string> FakeClipboard::read_text() {
  std::lock_guard lock(mu_);
  calls_.push_back("read");
  if (read_error_) return Err(*read_error_);
  // Both an image and an empty clipboard read as this one error.
  if (content_ != Content::Text) return Err("the clipboard holds no text");
  return text_;
}

Status FakeClipboard::clear() {
  std::lock_guard lock(mu_);
  calls_.push_back("clear");
  if (clear_error_) return Err(*clear_error_);
  content_ = Content::Empty;
  text_.clear();
  return {};
}

void FakeClipboard::copy_elsewhere(std::string text) {
  std::lock_guard lock(mu_);
  content_ = Content::Text;
  text_ = std::move(text);
}

void FakeClipboard::copy_image_elsewhere() {
  std::lock_guard lock(mu_);
  content_ = Content::Image;
  text_.clear();
}

std::optional<std::string> FakeClipboard::text() const {
  std::lock_guard lock(mu_);
  if (content_ != Content::Text) return std::nullopt;
  return text_;
}

bool FakeClipboard::empty() const {
  std::lock_guard lock(mu_);
  return content_ == Content::Empty;
}

std::vector<std::string> FakeClipboard::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void FakeClipboard::fail_writes(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  write_error_ = std::move(error);
}
void FakeClipboard::fail_reads(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  read_error_ = std::move(error);
}
void FakeClipboard::fail_clears(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  clear_error_ = std::move(error);
}

}  // namespace vyx::testing
