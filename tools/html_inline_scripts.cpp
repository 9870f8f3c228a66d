/*
 * Extracts the bodies of inline script elements in one forward scan for '<'. HTML comments are
 * jumped over whole. A '<script' opener, in any letter case and followed by a name end, goes to
 * read_attributes, which finds where the start tag ends and whether it has a src attribute. The
 * body then runs to the next '</script' end tag. Quoted attribute values are skipped whole, so a
 * '>' inside them does not end the tag.
 */
#include "html_inline_scripts.h"

#include <cstddef>

namespace vyx::tools {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `word` (lower case) at `pos`, compared case-insensitively.
bool word_at(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[pos + i]) != word[i]) return false;
  }
  return true;
}

// A tag name ends at white space, '/' or '>' (or the end of the text).
bool name_ends_at(std::string_view text, std::size_t pos) {
  return pos >= text.size() || is_space(text[pos]) || text[pos] == '/' || text[pos] == '>';
}

struct Tag {
  std::size_t end = 0;  // just past '>'
  bool has_src = false;
};

// Reads the attributes of a start tag from `pos` (just past its name).
Tag read_attributes(std::string_view html, std::size_t pos) {
  Tag tag;
  while (pos < html.size()) {
    const char c = html[pos];
    if (is_space(c) || c == '/') {
      ++pos;
      continue;
    }
    if (c == '>') {
      tag.end = pos + 1;
      return tag;
    }
    std::string name;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '/' && html[pos] != '>' &&
           (html[pos] != '=' || name.empty())) {
      name += lower(html[pos++]);
    }
    if (name == "src") tag.has_src = true;
    std::size_t after = pos;
    while (after < html.size() && is_space(html[after])) ++after;
    // An attribute without '=' has no value; the outer loop resumes just past its name.
    if (after >= html.size() || html[after] != '=') continue;
    pos = after + 1;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
      const std::size_t close = html.find(html[pos], pos + 1);
      // An unclosed quote swallows the rest of the text, so the tag ends at html.size() and the
      // script body is empty.
      pos = close == std::string_view::npos ? html.size() : close + 1;
    } else {
      while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
    }
  }
  tag.end = html.size();
  return tag;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    if (html.substr(pos).starts_with("<!--")) {
      const std::size_t close = html.find("-->", pos + 4);
      pos = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    // pos + 7 is just past '<script'; '<scripts' fails name_ends_at and the scan moves on one
    // character.
    if (!word_at(html, pos + 1, "script") || !name_ends_at(html, pos + 7)) {
      ++pos;
      continue;
    }
    const Tag tag = read_attributes(html, pos + 7);
    std::size_t close = tag.end;
    while ((close = html.find('<', close)) != std::string_view::npos) {
      // close + 8 is just past '</script'; for '<SCRIPT>a</script >' the body is 'a'.
      if (word_at(html, close + 1, "/script") && name_ends_at(html, close + 8)) break;
      ++close;
    }
    if (close == std::string_view::npos) close = html.size();
    if (!tag.has_src) out.emplace_back(html.substr(tag.end, close - tag.end));
    pos = close;
    // Resume past the end tag's '<' so it is not matched again.
    if (pos < html.size()) ++pos;
  }
  return out;
}

}  // namespace vyx::tools
