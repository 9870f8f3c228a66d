// Build-time tool: turns the page folder into the C++ source of an asset table.
//
//   embed_assets <page-folder> <output.cpp> [--symbol NAME] [--quality 0..11]
//
// Every file becomes a raw brotli stream under "/" + its relative path; scripts add their
// SHA-256 hash source to the script list, HTML pages the hashes of their inline scripts. The
// output depends only on the folder's content, so an unchanged folder gives the same bytes.
// NAME (default embedded_assets) is the accessor defined in namespace vyx::assets.

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "html_inline_scripts.h"
#include "perfect_layout.h"

namespace fs = std::filesystem;
using vyx::tools::PerfectLayout;

namespace {

struct Asset {
  std::string key;
  std::vector<std::uint8_t> stream;
  std::size_t size = 0;
};

struct Page {
  std::string key;
  std::vector<std::string> hashes;
};

struct Options {
  fs::path folder;
  fs::path output;
  std::string symbol = "embedded_assets";
  int quality = BROTLI_MAX_QUALITY;
};

void fail(const std::string& message) {
  std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool has_extension(std::string_view key, std::initializer_list<std::string_view> exts) {
  const std::string k = lower(key);
  return std::any_of(exts.begin(), exts.end(), [&](std::string_view e) { return k.ends_with(e); });
}

bool is_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--symbol" || arg == "--quality") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--symbol") {
        o.symbol = value;
      } else {
        try {
          o.quality = std::stoi(value);
        } catch (const std::exception&) {
          o.quality = -1;
        }
      }
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || !is_identifier(o.symbol) || o.quality < BROTLI_MIN_QUALITY ||
      o.quality > BROTLI_MAX_QUALITY) {
    fail("usage: embed_assets <page-folder> <output.cpp> [--symbol NAME] [--quality 0..11]");
    return std::nullopt;
  }
  o.folder = positional[0];
  o.output = positional[1];
  return o;
}

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::uint8_t>> compress(std::string_view bytes, int quality) {
  std::size_t capacity = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64);
  std::vector<std::uint8_t> out(capacity);
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &capacity,
                             out.data())) {
    return std::nullopt;
  }
  out.resize(capacity);
  return out;
}

// "'sha256-" + base64 of the digest + "'", the form of a content policy hash source.
std::string hash_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) +
         "'";
}

// A quoted C++ string holding exactly `text`.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += ch;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// A string_view literal holding exactly `text`, embedded NULs included.
std::string literal(std::string_view text) {
  return quoted(text) + "sv";
}

void write_layout(std::ostream& out, std::string_view prefix, const PerfectLayout& layout) {
  out << "constexpr detail::Displacement k" << prefix << "Displacements[] = {\n";
  for (const auto& d : layout.displacements) out << "    {" << d.mul << "u, " << d.add << "u},\n";
  out << "};\n\n";
}

std::string generate(const Options& o, const std::vector<Asset>& assets,
                     const std::vector<std::string>& script_hashes, const std::vector<Page>& pages,
                     const PerfectLayout& asset_layout, const PerfectLayout& page_layout) {
  std::ostringstream out;
  out << "// Generated by embed_assets from the page folder. Do not edit.\n"
         "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
         "#include \"assets/asset_store.h\"\n#include \"assets/asset_table.h\"\n\n"
         "namespace vyx::assets {\nnamespace {\n\nusing namespace std::string_view_literals;\n\n";

  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const Asset& a = assets[i];
    out << "// " << quoted(a.key) << ": " << a.size << " bytes, " << a.stream.size()
        << " compressed\n";
    out << "constexpr std::uint8_t kAsset" << i << "[] = {";
    std::string line;
    for (std::size_t j = 0; j < a.stream.size(); ++j) {
      if (j % 16 == 0) line += "\n   ";
      line += " 0x";
      line += kHex[a.stream[j] >> 4];
      line += kHex[a.stream[j] & 15];
      line += ',';
    }
    out << line << "\n};\n\n";
  }

  out << "constexpr detail::AssetSlot kAssetSlots[] = {\n";
  for (const auto& slot : asset_layout.slots) {
    if (slot) {
      out << "    {" << literal(assets[*slot].key) << ", kAsset" << *slot << ", "
          << assets[*slot].size << "u, true},\n";
    } else {
      out << "    {},\n";
    }
  }
  out << "};\n\n";
  write_layout(out, "Asset", asset_layout);

  if (!script_hashes.empty()) {
    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) out << "    " << literal(h) << ",\n";
    out << "};\n\n";
  }

  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].hashes.empty()) continue;
    out << "constexpr std::string_view kPage" << i << "Hashes[] = {\n";
    for (const auto& h : pages[i].hashes) out << "    " << literal(h) << ",\n";
    out << "};\n\n";
  }
  out << "constexpr detail::PageHashSlot kPageSlots[] = {\n";
  for (const auto& slot : page_layout.slots) {
    if (!slot) {
      out << "    {},\n";
      continue;
    }
    const Page& p = pages[*slot];
    out << "    {" << literal(p.key) << ", ";
    if (p.hashes.empty()) {
      out << "{}";
    } else {
      out << "kPage" << *slot << "Hashes";
    }
    out << ", true},\n";
  }
  out << "};\n\n";
  write_layout(out, "Page", page_layout);

  out << "constexpr detail::AssetTable kTable{\n"
      << "    {" << asset_layout.seed << "u, kAssetDisplacements, kAssetSlots},\n"
      << "    " << (script_hashes.empty() ? "{}" : "kScriptHashes") << ",\n"
      << "    {" << page_layout.seed << "u, kPageDisplacements, kPageSlots},\n"
      << "};\n\n"
      << "constexpr AssetStore kStore(kTable);\n\n"
      << "}  // namespace\n\n"
      << "const AssetStore& " << o.symbol << "();\n"
      << "const AssetStore& " << o.symbol << "() { return kStore; }\n\n"
      << "}  // namespace vyx::assets\n";
  return out.str();
}

bool write_atomically(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_args(argc, argv);
  if (!options) return 2;
  const Options& o = *options;

  std::error_code ec;
  if (!fs::is_directory(o.folder, ec)) {
    fail("not a folder: " + o.folder.string());
    return 1;
  }
  std::vector<std::string> relative;
  for (auto it = fs::recursive_directory_iterator(o.folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file())
      relative.push_back(it->path().lexically_relative(o.folder).generic_string());
  }
  if (ec) {
    fail("cannot list " + o.folder.string() + ": " + ec.message());
    return 1;
  }
  // Byte order of the names, so the listing order of the file system does not matter.
  std::sort(relative.begin(), relative.end());

  std::vector<Asset> assets;
  std::vector<std::string> script_hashes;
  std::vector<Page> pages;
  for (const std::string& rel : relative) {
    const std::optional<std::string> bytes = read_bytes(o.folder / rel);
    if (!bytes) {
      fail("cannot read " + (o.folder / rel).string());
      return 1;
    }
    Asset asset{"/" + rel, {}, bytes->size()};
    std::optional<std::vector<std::uint8_t>> stream = compress(*bytes, o.quality);
    if (!stream) {
      fail("cannot compress " + rel);
      return 1;
    }
    asset.stream = std::move(*stream);
    if (has_extension(asset.key, {".js", ".mjs"})) script_hashes.push_back(hash_source(*bytes));
    if (has_extension(asset.key, {".html", ".htm"})) {
      Page page{asset.key, {}};
      for (const std::string& script : vyx::tools::inline_scripts(*bytes)) {
        page.hashes.push_back(hash_source(script));
      }
      pages.push_back(std::move(page));
    }
    assets.push_back(std::move(asset));
  }
  std::sort(script_hashes.begin(), script_hashes.end());

  std::vector<std::string> asset_keys, page_keys;
  for (const Asset& a : assets) asset_keys.push_back(a.key);
  for (const Page& p : pages) page_keys.push_back(p.key);
  const auto asset_layout = vyx::tools::build_perfect_layout(asset_keys);
  const auto page_layout = vyx::tools::build_perfect_layout(page_keys);
  if (!asset_layout || !page_layout) {
    fail("no perfect hash layout found");
    return 1;
  }

  const std::string text = generate(o, assets, script_hashes, pages, *asset_layout, *page_layout);
  if (!write_atomically(o.output, text)) {
    fail("cannot write " + o.output.string());
    return 1;
  }
  return 0;
}
