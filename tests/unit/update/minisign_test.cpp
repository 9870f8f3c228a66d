/*
 * Checks signature verification of an update package against a freshly made key pair. SetUp writes
 * a 300000-byte package and parses the test key's public key setting. Each test passes a base64
 * signature file to verify, which opens the package read-only and hands its descriptor to
 * update::verify_file. The refusal tests edit single lines or bytes of a valid signature file and
 * expect one exact error text for each.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "support/minisign_keys.h"
#include "support/temp_dir.h"
#include "update/minisign.h"

namespace vyx {
namespace {

using testing::base64;
using testing::MinisignKeys;

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    file = dir / "package.bin";
    std::string bytes(300000, '\0');
    // The fixed pattern keeps the package the same on every run; byte 300, for example, is 2100 %
    // 251 = 92.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    testing::write_file(file, bytes);
    auto parsed = update::parse_public_key(keys.pubkey_setting());
    ASSERT_TRUE(parsed) << parsed.error();
    key = parsed.value();
  }

  // Checks the file through a descriptor, as the updater does.
  Status verify(const std::string& signature, const std::filesystem::path& path) const {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd) << path;
    return update::verify_file(key, signature, fd.get());
  }

  // The signature file's lines.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Only text ending in a newline becomes a line, so anything after the last newline is dropped;
    // join adds a newline after every line, so join(lines(t)) gives back a signature file that
    // ends in one.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(text.substr(start, nl - start));
    }
    return out;
  }
  static std::string join(const std::vector<std::string>& l) {
    std::string out;
    for (const auto& x : l) out += x + "\n";
    return out;
  }

  testing::TempDir dir;
  MinisignKeys keys;
  std::filesystem::path file;
  update::PublicKey key;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    const auto sig = keys.signature_setting(file, legacy);
    auto ok = verify(sig, file);
    EXPECT_TRUE(ok) << (legacy ? "legacy: " : "prehashed: ") << ok.error();
  }
}

TEST_F(Minisign, RefusesAChangedFileAnotherKeyAndAForgedComment) {
  const std::string good = keys.sign_file(file);
  struct Case {
    std::string what;
    std::string signature;  // base64 of a signature file
    const char* error;
  };
  std::vector<Case> cases;

  const auto changed = dir / "changed.bin";
  auto bytes = testing::read_file(file);
  // Byte 1234 holds 1234*7 % 251 = 104, so flipping its low bit makes it 105: the two packages
  // differ in a single bit.
  bytes[1234] ^= 1;
  testing::write_file(changed, bytes);
  cases.push_back({"signature of another file", keys.signature_setting(changed),
                   "the signature does not match the package"});

  MinisignKeys other;
  cases.push_back(
      {"another key", other.signature_setting(file), "the signature was made with another key"});

  auto forged = lines(good);
  forged[2] = "trusted comment: something else";
  cases.push_back({"forged trusted comment", base64(join(forged)),
                   "the trusted comment's signature does not match"});

  auto wrong_alg = lines(good);
  {
    // The decoded signature line begins with a two-byte algorithm name; changing its second byte
    // gives a name the verifier does not know.
    auto raw = update::decode_base64(wrong_alg[1]).value();
    raw[1] = 'X';
    wrong_alg[1] = base64(raw);
  }
  cases.push_back(
      {"unknown algorithm", base64(join(wrong_alg)), "the signature algorithm is not supported"});

  // The other key's id pasted into our signature: the id matches, the signature does not.
  auto swapped_id = lines(other.sign_file(file));
  {
    auto raw = update::decode_base64(swapped_id[1]).value();
    // Bytes 2 to 9 of the decoded line are the key id; copying ours over the other key's id gets
    // past the key check, so the refusal has to come from the signature itself.
    raw.replace(2, 8, reinterpret_cast<const char*>(key.key_id.data()), 8);
    swapped_id[1] = base64(raw);
  }
  cases.push_back({"other key under our id", base64(join(swapped_id)),
                   "the signature does not match the package"});

  // Dropping the global signature line leaves too few lines for a signature file.
  cases.push_back({"three lines", base64(join({lines(good)[0], lines(good)[1], lines(good)[2]})),
                   "the signature is not a minisign signature file"});
  cases.push_back({"raw signature file, not base64", good, "the signature is not base64 text"});
  cases.push_back(
      {"base64 with a line break", base64(good) + "\n", "the signature is not base64 text"});
  // On its own libsodium reads every byte from 0x80 up as "/": none of them may stand in for one.
  // (Three "?" in a row always give a "/" in the base64 text.)
  const std::string slashed = base64(keys.sign_file(file, false, "???"));
  const auto slash = slashed.find('/');
  ASSERT_NE(slash, std::string::npos);
  // Each byte from 0x80 to 0xff, 128 cases in all, replaces the same '/' and must be refused as
  // not base64.
  for (int byte = 0x80; byte <= 0xff; ++byte) {
    std::string signature = slashed;
    signature[slash] = static_cast<char>(byte);
    cases.push_back({"byte " + std::to_string(byte) + " for a /", std::move(signature),
                     "the signature is not base64 text"});
  }

  for (const auto& c : cases) {
    auto verified = verify(c.signature, file);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error(), c.error) << c.what;
  }
}

TEST_F(Minisign, PublicKeyMustBeAStrictlyEncodedKeyFile) {
  const std::string file_text = keys.pubkey_file();
  const std::string key_line = lines(file_text)[1];
  struct Case {
    std::string what;
    std::string setting;
  };
  const Case cases[] = {
      {"empty", ""},
      {"the key line alone", key_line},
      {"the file, not base64", file_text},
      {"trailing junk", base64(file_text) + "!"},
      {"missing padding", base64(file_text).substr(0, base64(file_text).size() - 1)},
      {"whitespace inside", " " + base64(file_text)},
      {"no comment line", base64(key_line + "\n")},
      {"short key", base64(lines(file_text)[0] + "\n" + key_line.substr(0, 40) + "\n")},
      {"not an Ed key", base64(lines(file_text)[0] + "\n" +
                               base64("EX" + update::decode_base64(key_line)->substr(2)) + "\n")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(update::parse_public_key(c.setting)) << c.what;
  }
  EXPECT_EQ(update::parse_public_key("").error(), "the public key is empty");
}

TEST_F(Minisign, EmptyPackageIsRefused) {
  const auto empty = dir / "empty.bin";
  testing::write_file(empty, "");
  const auto sig = keys.signature_setting(file);
  // The signature belongs to the non-empty package, yet emptiness is reported instead of a
  // mismatch.
  EXPECT_EQ(verify(sig, empty).error(), "the package is empty");
}

}  // namespace
}  // namespace vyx
