/*
 * Tests AssetStore on the fixture table. get answers the decompressed bytes of each file in the
 * fixture folder, and iterate yields the stored brotli streams. Lookup hashes a key to one slot
 * and then compares the stored key exactly. A damaged stream reads as not found. page_hashes lists
 * the sorted hashes of every script, followed by a page's inline script hashes. PatchedStore
 * copies the fixture table so that one entry can point at a different stream.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/asset_store.h"
#include "assets/brotli_decode.h"
#include "support/fixture_assets.h"
#include "support/temp_dir.h"

namespace vyx::assets {
namespace {

namespace fs = std::filesystem;

// Its stored stream exceeds 8192 bytes, as asserted below, so cuts inside it are real truncations.
constexpr std::string_view kLargeScript = "/assets/app-Lg9xT2.js";

// Every file of the fixture folder under its served path.
std::map<std::string, std::string> fixture_files() {
  // Keys are "/" plus the path relative to the fixture folder, with forward slashes, matching the
  // form of served paths.
  std::map<std::string, std::string> out;
  const fs::path dir = testing::asset_fixture_dir();
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      out["/" + e.path().lexically_relative(dir).generic_string()] = testing::read_file(e.path());
    }
  }
  return out;
}

// Builds a CSP hash source: the SHA-256 digest, base64 encoded and wrapped as 'sha256-…'. The
// 32-byte digest gives 44 base64 characters, plus 9 for "'sha256-" and "'", which makes the 53
// checked at the end.
std::string hash_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  // 64 bytes hold the 44 base64 characters and the NUL that EVP_EncodeBlock writes after them.
  unsigned char b64[64];
  const int len = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len)) +
         "'";
}

// Views the bytes as characters without copying, so they can be compared with file text.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A copy of the fixture table in which the entry `key` holds another stream.
class PatchedStore {
 public:
  // The slots are copied into slots_, the matching used slot is pointed at stream_, and then the
  // table's slot view is pointed at slots_. The patched table therefore rests on this object's own
  // vectors.
  PatchedStore(std::string_view key, std::vector<std::uint8_t> stream)
      : stream_(std::move(stream)), table_(fixture_assets().table()) {
    slots_.assign(table_.assets.slots.begin(), table_.assets.slots.end());
    for (auto& slot : slots_) {
      if (slot.used && slot.key == key) slot.data = stream_;
    }
    table_.assets.slots = slots_;
  }
  // Copying is deleted because a copy's table would still point into the source object's vectors.
  PatchedStore(const PatchedStore&) = delete;
  PatchedStore& operator=(const PatchedStore&) = delete;
  AssetStore store() const { return AssetStore(table_); }

 private:
  std::vector<std::uint8_t> stream_;
  std::vector<detail::AssetSlot> slots_;
  detail::AssetTable table_;
};

// Answers a copy of the compressed stream stored for key, or an empty vector if no entry has that
// path.
std::vector<std::uint8_t> stored_stream(std::string_view key) {
  for (const auto& [path, bytes] : fixture_assets().iterate()) {
    if (path == key) return {bytes.begin(), bytes.end()};
  }
  return {};
}

TEST(AssetStore, GetAnswersEveryFileUncompressed) {
  const auto files = fixture_files();
  // The fixture folder holds 11 files.
  ASSERT_EQ(files.size(), 11u);
  for (const auto& [path, bytes] : files) {
    const std::optional<std::string> got = fixture_assets().get(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(*got, bytes) << path;
  }
  // 321840 bytes is the decompressed size of the large script.
  EXPECT_EQ(fixture_assets().get(kLargeScript)->size(), 321840u);
}

TEST(AssetStore, IterateYieldsTheStoredStreamsOfEveryFile) {
  const auto files = fixture_files();
  const auto pairs = fixture_assets().iterate();
  std::map<std::string, std::string> seen;
  for (const auto& [path, stream] : pairs) {
    ASSERT_TRUE(files.contains(std::string(path))) << path;
    // The stored stream must differ from the file, which shows it is held compressed.
    EXPECT_NE(as_text(stream), files.at(std::string(path))) << "not compressed: " << path;
    const std::optional<std::string> decoded = brotli_decompress(stream);
    ASSERT_TRUE(decoded) << path;
    EXPECT_EQ(*decoded, files.at(std::string(path))) << path;
    // Counting distinct paths in seen, together with the two size checks, shows that each file
    // appears exactly once.
    seen[std::string(path)];
  }
  EXPECT_EQ(pairs.size(), files.size());
  EXPECT_EQ(seen.size(), files.size());
  // The compressed stream must be under 160920 bytes, half the plain size.
  EXPECT_LT(stored_stream(kLargeScript).size(), 321840u / 2);
}

TEST(AssetStore, KeysCompareExactly) {
  const AssetStore& store = fixture_assets();
  // The explicit length of 12 keeps the trailing NUL in the key.
  const std::string with_nul("/index.html\0", 12);
  for (std::string_view near :
       {std::string_view("/index.htm"), std::string_view("/index.html/"),
        std::string_view("/INDEX.html"), std::string_view("index.html"), std::string_view(with_nul),
        std::string_view("/index.html?win=tray"), std::string_view(""), std::string_view("/"),
        std::string_view("/assets"), std::string_view("/assets/")}) {
    EXPECT_FALSE(store.get(near)) << near;
  }
}

// Searches up to 100000 names for one that lands in the same slot as "/index.html". get must then
// refuse that name, which shows it compares the stored key rather than trusting the slot.
TEST(AssetStore, KeyLandingOnAnOccupiedSlotIsNotFound) {
  const auto& map = fixture_assets().table().assets;
  const auto slot_for = [&](std::string_view key) {
    // Repeats the store's steps: hash with the seed, choose the bucket's displacement, then map to
    // a slot.
    const auto h = detail::hash_key(key, map.seed);
    return detail::slot_of(h, map.displacements[detail::bucket_of(h, map.displacements.size())],
                           map.slots.size());
  };
  const std::size_t target = slot_for("/index.html");
  std::string colliding;
  for (int i = 0; colliding.empty() && i < 100000; ++i) {
    const std::string candidate = "/index" + std::to_string(i) + ".html";
    if (slot_for(candidate) == target) colliding = candidate;
  }
  ASSERT_FALSE(colliding.empty());
  EXPECT_FALSE(fixture_assets().get(colliding)) << colliding;
  EXPECT_TRUE(fixture_assets().get("/index.html"));
}

TEST(AssetStore, DamagedStreamReadsAsNotFound) {
  const std::vector<std::uint8_t> stream = stored_stream(kLargeScript);
  // The stream must be longer than 8192 bytes so that the cut at 8192 really drops data.
  ASSERT_GT(stream.size(), 8192u);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases{
      {"empty", {}},
      {"one byte short", {stream.begin(), stream.end() - 1}},
      {"cut at a piece boundary", {stream.begin(), stream.begin() + 8192}},
      {"cut in half", {stream.begin(), stream.begin() + stream.size() / 2}},
      {"trailing byte", stream},
      {"not brotli", std::vector<std::uint8_t>(64, 0xff)},
  };
  // Case 4 gets one zero byte after a complete stream, so extra data past the end must also be
  // rejected.
  cases[4].bytes.push_back(0);
  for (const Case& c : cases) {
    PatchedStore patched(kLargeScript, c.bytes);
    EXPECT_FALSE(patched.store().get(kLargeScript)) << c.name;
  }
  // The same patching with the untouched stream still finds the entry, so each failure above comes
  // from the bytes, not from patching.
  PatchedStore intact(kLargeScript, stream);
  EXPECT_TRUE(intact.store().get(kLargeScript));
}

TEST(AssetStore, PageHashesListTheScriptsThenThePagesInlineScripts) {
  std::vector<std::string> scripts;
  for (const auto& [path, bytes] : fixture_files()) {
    // The scripts are the .js and .mjs files of the fixture, hashed and sorted; there are three.
    if (path.ends_with(".js") || path.ends_with(".mjs")) scripts.push_back(hash_source(bytes));
  }
  std::sort(scripts.begin(), scripts.end());
  ASSERT_EQ(scripts.size(), 3u);

  const auto texts = [](std::vector<std::string_view> v) {
    return std::vector<std::string>(v.begin(), v.end());
  };
  // Any path without inline scripts, including non-pages, a missing file and "", gets exactly the
  // sorted script list.
  for (std::string_view path :
       {"/index.html", "/settings.html", "/assets/app-Lg9xT2.js", "/not-a-file", ""}) {
    EXPECT_EQ(texts(fixture_assets().page_hashes(path)), scripts) << path;
  }

  // The help page's two inline script hashes follow the script hashes, in this order.
  std::vector<std::string> help = scripts;
  help.push_back(hash_source("window.__HELP__ = { version: 1 };"));
  help.push_back(hash_source("import \"/assets/chunk-Ab2cD3.mjs\";\n"));
  EXPECT_EQ(texts(fixture_assets().page_hashes("/help/index.html")), help);
  for (const std::string& h : help) EXPECT_EQ(h.size(), 53u) << h;
}

}  // namespace
}  // namespace vyx::assets
