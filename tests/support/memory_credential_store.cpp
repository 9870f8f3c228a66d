/*
 * Keeps credentials in a map guarded by one mutex, logging every interface call and applying
 * injected failures; the test-side accessors bypass both.
 */
#include "support/memory_credential_store.h"

#include <utility>

namespace vyx::testing {

Result<std::optional<std::string>> MemoryCredentialStore::get(std::string_view entry) {
  std::lock_guard lock(mu_);
  // The call is logged before the failure check, so calls() lists failed attempts too.
  calls_.push_back("get " + std::string(entry));
  if (fail_reads_text_) return Err(*fail_reads_text_);
  auto it = entries_.find(entry);
  // A missing entry is a successful empty answer, not an error.
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::set(std::string_view entry, std::string_view secret) {
  std::lock_guard lock(mu_);
  calls_.push_back("set " + std::string(entry));
  // Only the named entry fails, and its stored value stays as it was.
  if (fail_set_entry_ && *fail_set_entry_ == entry) return Err(fail_set_text_);
  entries_.insert_or_assign(std::string(entry), std::string(secret));
  return {};
}

Status MemoryCredentialStore::remove(std::string_view entry) {
  std::lock_guard lock(mu_);
  calls_.push_back("remove " + std::string(entry));
  // Remove shares the read failure; removing a missing entry succeeds.
  if (fail_reads_text_) return Err(*fail_reads_text_);
  if (auto it = entries_.find(entry); it != entries_.end()) entries_.erase(it);
  return {};
}

void MemoryCredentialStore::put(std::string_view entry, std::string value) {
  std::lock_guard lock(mu_);
  entries_.insert_or_assign(std::string(entry), std::move(value));
}

std::optional<std::string> MemoryCredentialStore::entry(std::string_view entry) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(entry);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::vector<std::string> MemoryCredentialStore::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void MemoryCredentialStore::fail_set_at(std::optional<std::string> entry, std::string text) {
  std::lock_guard lock(mu_);
  // Passing nullopt clears the failure; the text is kept anyway.
  fail_set_entry_ = std::move(entry);
  fail_set_text_ = std::move(text);
}

void MemoryCredentialStore::fail_reads(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  fail_reads_text_ = std::move(text);
}

}  // namespace vyx::testing
