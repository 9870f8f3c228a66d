/*
 * Checks minisign signatures with libsodium. Both parsers decode a whole base64-wrapped minisign
 * file, split it into lines with lines_of, and decode each line's own base64 payload through
 * decode_base64, which also starts libsodium. parse_public_key keeps the key id and key.
 * verify_file compares that key id with the signature's, maps the package read-only through
 * Mapping, checks the contents' signature and then the global signature that binds the trusted
 * comment to it.
 */
#include "update/minisign.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "base/base64.h"

namespace vyx::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSigBytes = crypto_sign_BYTES;  // 64

// A function-local static, so sodium_init runs once and its result is kept; a failure stays a
// failure for the life of the process.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their "\n" (and a "\r" before it); a last line break is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Owns one mmap region; MAP_FAILED marks a failed map, so the destructor unmaps only a real one.
// Copying is deleted so the region is unmapped exactly once, on every return path of verify_file.
class Mapping {
 public:
  Mapping(void* data, std::size_t size) : data_(data), size_(size) {}
  ~Mapping() {
    if (data_ != MAP_FAILED) ::munmap(data_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  bool ok() const { return data_ != MAP_FAILED; }
  const unsigned char* bytes() const { return static_cast<const unsigned char*>(data_); }
  std::size_t size() const { return size_; }

 private:
  void* data_;
  std::size_t size_;
};

const unsigned char* u8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // Every key and signature passes here first, so the library starts here.
  if (!sodium_ready()) return Err("libsodium could not start");
  auto out = decode_base64_strict(text);
  if (!out) return Err("invalid base64");
  return std::move(*out);
}

Result<PublicKey> parse_public_key(std::string_view file_base64) {
  if (file_base64.empty()) return Err("the public key is empty");
  auto file = decode_base64(file_base64);
  if (!file) return Err("the public key is not base64 text");
  const auto lines = lines_of(file.value());
  // A blank line after the final break counts as a third line: "x\ny\n\n" splits into three and is
  // refused.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return Err("the public key is not a minisign public-key file");
  }
  auto raw = decode_base64(lines[1]);
  // 42 bytes: "Ed", the 8-byte key id at offset 2 and the 32-byte key at offset 10.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0) {
    return Err("the public key is not a minisign Ed25519 key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Status verify_file(const PublicKey& key, std::string_view signature_base64, int fd) {
  auto sig_file = decode_base64(signature_base64);
  if (!sig_file) return Err("the signature is not base64 text");
  const auto lines = lines_of(sig_file.value());
  // The untrusted comment is checked only for its prefix; its text is not signed.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return Err("the signature is not a minisign signature file");
  }
  auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != 2 + 8 + kSigBytes) return Err("the signature line is malformed");
  const std::string_view alg(sig->data(), 2);
  if (alg != "ED" && alg != "Ed") return Err("the signature algorithm is not supported");
  // Rejects a signature from another key before any hashing or mapping.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return Err("the signature was made with another key");
  }
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != kSigBytes) return Err("the global signature is malformed");

  struct stat st {};
  // Anything that is not a regular file, such as a pipe, is refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Err("the package is not a file");
  // mmap refuses a zero length, so an empty package is reported here first.
  if (st.st_size == 0) return Err("the package is empty");
  // Mapping from offset 0 reads the whole file whatever the descriptor's current position after
  // the download.
  Mapping map(::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0),
              static_cast<std::size_t>(st.st_size));
  if (!map.ok()) return Err("cannot read the package: " + std::string(std::strerror(errno)));

  // Skips the 2 algorithm bytes and the 8-byte key id to the 64 signature bytes.
  const auto* signature = u8(*sig) + 10;
  int verified = -1;
  if (alg == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];  // BLAKE2b-512
    crypto_generichash(hash, sizeof hash, map.bytes(), map.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, map.bytes(), map.size(), key.key.data());
  }
  if (verified != 0) return Err("the signature does not match the package");

  // lines_of already removed the line break, so the comment is exactly the text after the prefix.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The global message is the 64 signature bytes followed by the comment: "timestamp:1" makes it
  // 75 bytes.
  std::string signed_comment(reinterpret_cast<const char*>(signature), kSigBytes);
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(u8(*global), u8(signed_comment), signed_comment.size(),
                                  key.key.data()) != 0) {
    return Err("the trusted comment's signature does not match");
  }
  return {};
}

}  // namespace vyx::update
