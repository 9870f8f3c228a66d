#include "base/json_util.h"

#include <array>

#include "base/utf8.h"

namespace vyx {

namespace {

// What a byte is to the JSON string writer: copied as it is, escaped, or the start of a
// multi-byte character (checked, then copied).
enum class ByteKind : unsigned char { Plain, Escape, Multi };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    kinds[c] = c < 0x20 || c == '"' || c == '\\' ? ByteKind::Escape
               : c >= 0x80                       ? ByteKind::Multi
                                                 : ByteKind::Plain;
  }
  return kinds;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const ByteKind kind = kByteKinds[c];
    if (kind == ByteKind::Plain) {
      ++i;
      continue;
    }
    if (kind == ByteKind::Multi) {
      std::size_t bad = 0;
      const std::size_t length = utf8::sequence_length(text, i, bad);
      if (length == 0) {
        // Not UTF-8: the writer's own repair, for the whole text.
        out.resize(start);
        out += to_compact(json(std::string(text)));
        return;
      }
      i += length;
      continue;
    }
    out.append(text, plain, i - plain);
    plain = ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

bool json_nesting_within(std::string_view text, std::size_t limit) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  return utf8::is_valid(bytes);
}

}  // namespace vyx
