#include "net/request_build.h"

#include <boost/url/parse.hpp>

namespace vyx {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// The WHATWG path percent-encode set: C0 controls, space, '"', '#', '<', '>', '?', '`', '{',
// '}', and every byte above 0x7E (so non-ASCII text goes out as its UTF-8 bytes).
bool in_path_encode_set(unsigned char c) {
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return c < 0x20 || c > 0x7E;
  }
}

}  // namespace

bool path_rules_allow(std::string_view path) {
  if (path.find("..") != std::string_view::npos) return false;
  if (path.find('?') != std::string_view::npos) return false;
  if (path.find('#') != std::string_view::npos) return false;
  return path.starts_with('/');
}

bool is_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::string form_urlencode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

std::string query_text(const json& object) {
  std::string out;
  if (!object.is_object()) return out;
  // json keeps object members in byte order of their keys.
  for (const auto& [key, value] : object.items()) {
    if (value.is_null()) continue;
    if (!out.empty()) out += '&';
    out += form_urlencode(key);
    out += '=';
    out +=
        form_urlencode(value.is_string() ? value.get_ref<const std::string&>() : to_compact(value));
  }
  return out;
}

Result<boost::urls::url> build_request_url(boost::urls::url_view base, std::string_view path,
                                           const std::optional<json>& query) {
  std::string text(base.buffer());
  while (!text.empty() && text.back() == '/') text.pop_back();
  for (unsigned char c : path) {
    if (in_path_encode_set(c)) {
      append_percent(text, c);
    } else {
      text += static_cast<char>(c);
    }
  }
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return Err(parsed.error().message());
  boost::urls::url url(*parsed);
  if (query) {
    std::string q = url.has_query() ? std::string(url.encoded_query()) : std::string();
    const std::string pairs = query_text(*query);
    if (!q.empty() && !pairs.empty()) q += '&';
    q += pairs;
    url.set_encoded_query(q);
  }
  return url;
}

}  // namespace vyx
