/*
 * Implements UTF-8 checks and conversions around one validator, sequence_length, which classifies
 * the sequence at a byte offset and, on failure, reports how many bytes form the malformed run.
 * decode_one builds a code point on top of it; is_valid, lossy, decode, char_count, first_chars
 * and trim all walk the text through it, so they agree on where characters start and on grouping
 * malformed bytes, each group counting as one U+FFFD. append and encode go the other way and do
 * not check their input.
 */
#include "base/utf8.h"

namespace vyx::utf8 {

std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    // A sequence cut off by the end of the text is malformed, with bad covering the bytes already
    // accepted.
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const bool fits = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return 0;
    // bad grows with each accepted continuation byte, so E2 82 41 answers 0 with bad 2 and the
    // following 41 is not swallowed.
    bad = k + 1;
  }
  return len;
}

namespace {

// Decodes one character at `i`; answers its length, or 0 for a malformed sequence (then `bad`
// bytes are to be skipped).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out, std::size_t& bad) {
  const std::size_t len = sequence_length(s, i, bad);
  if (len == 0) return 0;
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte keeps 7, 5, 4 or 3 payload bits by length and each continuation adds 6, e.g. C3
  // A9 gives (0x03 << 6) | 0x29 = U+00E9.
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  out = cp;
  return len;
}

}  // namespace

bool is_valid(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad;
    const std::size_t n = sequence_length(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 1;
    const std::size_t n = sequence_length(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_one(text, i, c, bad);
    if (n == 0) {
      out.push_back(U'\uFFFD');
      i += bad;
    } else {
      out.push_back(c);
      i += n;
    }
  }
  return out;
}

// Chooses the shortest form by range: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append(out, c);
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t bad;
    const std::size_t len = sequence_length(text, i, bad);
    // A malformed run counts as one character, the same count decode would produce as U+FFFD
    // entries.
    i += len == 0 ? bad : len;
    ++n;
  }
  return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    std::size_t bad;
    const std::size_t len = sequence_length(text, i, bad);
    i += len == 0 ? bad : len;
  }
  return text.substr(0, i);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_blank(std::string_view text) {
  // Malformed bytes decode to U+FFFD, which is not white space, so such text is not blank; empty
  // text is blank.
  for (char32_t c : decode(text)) {
    if (!is_white_space(c)) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    char32_t c;
    std::size_t bad;
    const std::size_t len = decode_one(text, begin, c, bad);
    if (len == 0 || !is_white_space(c)) break;
    begin += len;
  }
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    std::size_t bad;
    const std::size_t len = decode_one(text, start, c, bad);
    if (len == 0 || start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vyx::utf8
