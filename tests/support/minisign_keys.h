// Test-only minisign key pairs and signatures, made with the minisign tool in a fresh folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace vyx::testing {

class MinisignKeys {
 public:
  // Generates a key pair without a password; throws when the tool fails.
  MinisignKeys();

  // The configured form: base64 of the whole public-key file.
  std::string pubkey_setting() const;
  // The public-key file's text.
  std::string pubkey_file() const;
  // The signature file's text for `file` ("ED", or legacy "Ed").
  std::string sign_file(const std::filesystem::path& file, bool legacy = false,
                        std::string_view trusted_comment = "test package") const;
  // The form a manifest carries: base64 of the whole signature file.
  std::string signature_setting(const std::filesystem::path& file, bool legacy = false) const;

 private:
  TempDir dir_;
};

std::string base64(std::string_view bytes);

// Runs a program (no shell) and waits for it; answers its exit status.
int run_program(const std::vector<std::string>& args);

}  // namespace vyx::testing
