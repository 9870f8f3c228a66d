/*
 * Picks a MIME type for an asset in three steps, stopping at the first that answers. First the
 * page kinds decide by extension alone. Then leading byte signatures are sniffed. Then the wider
 * extension table is tried, and application/octet-stream is the last resort. Because of this
 * order, a .png file holding JPEG bytes is served as image/jpeg, while an .html file is always
 * text/html.
 */
#include "assets/content_type.h"

#include <array>
#include <cstddef>
#include <utility>

#include "base/ascii.h"

namespace vyx::assets {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// The page's own kinds: the name decides, whatever the first bytes look like.
constexpr std::array kPageKinds{
    Pair{"html", "text/html"},      Pair{"htm", "text/html"},       Pair{"js", "text/javascript"},
    Pair{"mjs", "text/javascript"}, Pair{"cjs", "text/javascript"}, Pair{"css", "text/css"},
};

// Signatures at the start of the content.
constexpr std::array kSignatures{
    Pair{"wOFF", "application/font-woff"},
    Pair{"wOF2", "application/font-woff"},
    Pair{"\x89PNG\r\n\x1a\n", "image/png"},
    Pair{"\xff\xd8\xff", "image/jpeg"},
    Pair{"GIF87a", "image/gif"},
    Pair{"GIF89a", "image/gif"},
    Pair{"%PDF-", "application/pdf"},
    Pair{std::string_view("\0asm", 4), "application/wasm"},
};

// These names are consulted only after sniffing finds nothing, so they cover content without a
// recognised signature, such as svg, json or plain text.
constexpr std::array kOtherKinds{
    Pair{"png", "image/png"},         Pair{"svg", "image/svg+xml"},
    Pair{"jpg", "image/jpeg"},        Pair{"jpeg", "image/jpeg"},
    Pair{"gif", "image/gif"},         Pair{"webp", "image/webp"},
    Pair{"avif", "image/avif"},       Pair{"ico", "image/x-icon"},
    Pair{"json", "application/json"}, Pair{"map", "application/json"},
    Pair{"wasm", "application/wasm"}, Pair{"txt", "text/plain"},
    Pair{"xml", "application/xml"},   Pair{"ttf", "font/ttf"},
    Pair{"otf", "font/otf"},          Pair{"mp3", "audio/mpeg"},
    Pair{"wav", "audio/wav"},         Pair{"ogg", "audio/ogg"},
    Pair{"mp4", "video/mp4"},         Pair{"webm", "video/webm"},
    Pair{"pdf", "application/pdf"},
};

// The text after the last dot of the last path segment; empty when there is none.
std::string_view extension_of(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last path segment counts, so "/x.d/y" has no extension. "/x/y.tar.gz" gives "gz", and
  // ".hidden" gives "hidden".
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// An empty extension matches no entry, since every name in both tables is non-empty, so the caller
// falls through to the next step.
template <std::size_t N>
std::string_view by_extension(const std::array<Pair, N>& table, std::string_view ext) noexcept {
  for (const auto& [name, type] : table) {
    if (iequals_ascii(ext, name)) return type;  // the table's names are lower case
  }
  return {};
}

std::string_view sniff(std::string_view bytes) noexcept {
  for (const auto& [signature, type] : kSignatures) {
    if (bytes.starts_with(signature)) return type;
  }
  // WebP puts its tag at offset 8, after a four-byte size, so it cannot be a plain prefix. The
  // size check keeps the four bytes at offset 8 inside the content.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return {};
}

}  // namespace

std::string_view content_type_of(std::string_view path, std::string_view bytes) noexcept {
  const std::string_view ext = extension_of(path);
  if (auto type = by_extension(kPageKinds, ext); !type.empty()) return type;
  if (auto type = sniff(bytes); !type.empty()) return type;
  if (auto type = by_extension(kOtherKinds, ext); !type.empty()) return type;
  return "application/octet-stream";
}

}  // namespace vyx::assets
