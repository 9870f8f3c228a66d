#include "session/vault.h"

#include <array>
#include <utility>

#include "base/utf8.h"
#include "log/log.h"

namespace vyx {

namespace {

// The length of UTF-8 text in UTF-16 code units (a malformed byte counts as one U+FFFD).
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (char32_t c : utf8::decode(text)) units += c > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

std::optional<std::string> CredentialManagerVault::get(std::string_view entry) {
  auto value = store_.get(entry);
  if (!value) {
    // An unreadable store means "no device"; the line is the only trace of why.
    VYX_WARN(log::target::session, "kimlik deposu okunamadı", log::quoted("entry", entry),
             log::display("error", value.error()));
    return std::nullopt;
  }
  return std::move(value).value();
}

std::optional<DeviceCredentials> CredentialManagerVault::load() {
  auto uid = get(kVaultUidEntry);
  if (!uid) return std::nullopt;
  auto token = get(kVaultTokenEntry);
  if (!token) return std::nullopt;
  if (uid->empty() || token->empty()) return std::nullopt;
  auto email = get(kVaultEmailEntry);
  return DeviceCredentials{std::move(*uid), std::move(*token), email ? std::move(*email) : ""};
}

Status CredentialManagerVault::save(const DeviceCredentials& credentials) {
  const std::array<std::pair<std::string_view, const std::string*>, 3> entries{{
      {kVaultUidEntry, &credentials.uid},
      {kVaultTokenEntry, &credentials.token},
      {kVaultEmailEntry, &credentials.email},
  }};
  // Entries written before a failure stay: load pairs them with what is already there.
  for (const auto& [entry, value] : entries) {
    if (const std::size_t units = utf16_units(*value); units > kVaultMaxValueUnits) {
      return Err(std::string(entry) + ": value too long (" + std::to_string(units) +
                 " UTF-16 code units, at most " + std::to_string(kVaultMaxValueUnits) + ")");
    }
    if (auto written = store_.set(entry, *value); !written) return written;
  }
  return {};
}

void CredentialManagerVault::clear() {
  for (std::string_view entry : {kVaultUidEntry, kVaultTokenEntry, kVaultEmailEntry}) {
    if (auto removed = store_.remove(entry); !removed) {
      VYX_DEBUG(log::target::session, "kimlik deposu kaydı silinemedi", log::quoted("entry", entry),
                log::display("error", removed.error()));
    }
  }
}

}  // namespace vyx
