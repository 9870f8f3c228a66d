// minisign signatures (Ed25519), checked with libsodium.
//
// The configured key is the base64 text of a whole public-key file:
//   "untrusted comment: ...\n" base64("Ed" + key id[8] + key[32]) "\n"
// and a signature is the base64 text of a whole signature file:
//   "untrusted comment: ...\n" base64(alg[2] + key id[8] + sig[64]) "\n"
//   "trusted comment: <text>\n" base64(global sig[64]) "\n"
// alg "ED" signs the BLAKE2b-512 hash of the file, "Ed" (legacy) the file itself. The global
// signature covers sig[64] followed by the trusted comment's text. Base64 is strict throughout.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vyx::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the configured key. Fails on an empty or malformed text.
Result<PublicKey> parse_public_key(std::string_view file_base64);

// Checks the signature of the file open at `fd`: the format, the key id, the signature of the
// contents and the global signature of the trusted comment. Reads the file from its start
// through a read-only mapping; the descriptor stays open.
Status verify_file(const PublicKey& key, std::string_view signature_base64, int fd);

// Strict standard base64 (with padding); nothing else is accepted.
Result<std::string> decode_base64(std::string_view text);

}  // namespace vyx::update
