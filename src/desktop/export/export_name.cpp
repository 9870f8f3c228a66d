/*
 * Turns a page-supplied name into one the save dialog can propose: each decoded character is kept
 * or replaced by "_", the ends are trimmed and the length capped, and the extension after the last
 * dot picks a labelled filter.
 */
#include "desktop/export/export_name.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

#include "base/ascii.h"
#include "base/pcre2_regex.h"
#include "base/utf8.h"

namespace vyx {

namespace {

// PCRE2 carries the Unicode property tables (Alphabetic, General_Category N*): one character
// against one class.
const Regex& letter_or_digit() {
  // Compiled once, on first use, behind a function-local static; a pattern that fails to compile
  // throws logic_error.
  static const Regex re = [] {
    auto compiled = Regex::compile(R"(\A[\p{Alphabetic}\p{N}]\z)", PCRE2_UTF);
    if (!compiled) throw std::logic_error("name character class: " + compiled.error());
    return std::move(compiled).value();
  }();
  return re;
}

bool keeps(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '.' || c == '_';
  }
  // Characters outside ASCII are encoded back into a one-character UTF-8 string and matched
  // against the class; ASCII punctuation other than the four kept marks always becomes "_".
  std::string one;
  utf8::append(one, c);
  return letter_or_digit().matches(one);
}

}  // namespace

std::string sanitize_export_name(std::string_view proposed) {
  std::u32string chars;
  for (char32_t c : utf8::decode(proposed)) chars.push_back(keeps(c) ? c : U'_');

  // Trace: " . a.b?. " becomes " . a.b_. ", then ". a.b_." once spaces are trimmed, then " a.b_"
  // once dots are trimmed, keeping the uncovered space.
  std::u32string_view name(chars);
  while (!name.empty() && name.front() == U' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == U' ') name.remove_suffix(1);
  // Only dots now: the spaces they uncover stay.
  while (!name.empty() && name.front() == U'.') name.remove_prefix(1);
  while (!name.empty() && name.back() == U'.') name.remove_suffix(1);

  if (name.empty()) return "export";
  // The cut counts code points, not bytes, so 96 letters of any script are kept even where each
  // takes several bytes.
  return utf8::encode(name.substr(0, kExportNameMaxChars));
}

std::optional<std::string> export_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // Only ASCII is lower-cased: "a.tar.GZ" gives "gz", and "name." gives an empty extension rather
  // than none.
  return lower_ascii(name.substr(dot + 1));
}

std::optional<platform::FileFilter> export_filter(std::string_view name) {
  auto ext = export_extension(name);
  if (!ext) return std::nullopt;
  std::string label = "Dosya";
  if (*ext == "json") {
    label = "JSON";
  } else if (*ext == "csv") {
    label = "CSV";
  } else if (*ext == "png") {
    label = "PNG";
  } else if (*ext == "txt") {
    label = "Metin";
  }
  return platform::FileFilter{std::move(label), std::move(*ext)};
}

}  // namespace vyx
